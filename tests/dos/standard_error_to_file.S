// ERRFILE.COM, a helper of the DOSBox suite: runs C:\VELDRIM.EXE with the command tail that it
// was given itself, standard error sent to the file ERR.TXT in the current directory, and ends
// with that program's exit code (255 when it could not be run). DOSBox's shell redirects only
// standard output.
//
// A .COM program: CS = DS = ES = SS = the PSP, the code at offset 100h.

        .code16
        .text
        .globl _start
_start:
        // A .COM program is given all free memory, which the program it runs needs; 4 KB keep the
        // PSP, this code and the stack.
        movw    $0x1000, %sp
        movw    $0x4A00, %ax
        movw    $0x0100, %bx
        int     $0x21
        jc      .Lfail

        movb    $0x3C, %ah                      // create ERR.TXT
        xorw    %cx, %cx
        movw    $error_file, %dx
        int     $0x21
        jc      .Lfail
        movw    %ax, %bx
        movb    $0x46, %ah                      // handle 2 becomes the file
        movw    $2, %cx
        int     $0x21
        jc      .Lfail
        movb    $0x3E, %ah                      // the file stays open as handle 2 alone
        int     $0x21

        movw    %cs, parameters + 4
        movw    %cs, parameters + 8
        movw    %cs, parameters + 12
        movw    %sp, saved_sp
        movw    $0x4B00, %ax
        movw    $program, %dx
        movw    $parameters, %bx
        int     $0x21
        // DOS 2 keeps no register but CS and IP across the call.
        movw    %cs, %bx
        movw    %bx, %ss
        movw    %cs:saved_sp, %sp
        movw    %bx, %ds
        movw    %bx, %es
        jc      .Lfail

        movb    $0x4D, %ah                      // AL: the program's exit code
        int     $0x21
        movb    $0x4C, %ah
        int     $0x21
.Lfail:
        movw    $0x4CFF, %ax
        int     $0x21

program:
        .asciz  "C:\\VELDRIM.EXE"
error_file:
        .asciz  "ERR.TXT"
        .p2align 1
// The parameter block of 4B00h: the environment (0: a copy of ours), then the command tail and
// the two FCBs, ours, as far pointers whose segments are filled in above.
parameters:
        .word   0
        .word   0x80, 0
        .word   0x5C, 0
        .word   0x6C, 0
saved_sp:
        .word   0
