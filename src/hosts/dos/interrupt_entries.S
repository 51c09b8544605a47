// The interrupt handlers of the run: critical error (24h), divide error (00h), overflow (04h).
//
// None of them can trust DS, ES or SS: DOS enters the critical-error handler on a stack of its
// own choosing with DS and ES pointing anywhere, and a processor exception may arrive while a DOS
// call or a BIOS routine runs. Each entry loads the data segment from CS (the data segment lies
// __data_paragraph paragraphs above the code) and, unless it is on the run's stack already, moves
// to the run's stack 128 bytes below veldrim_critical_frame, the stack point recorded just before
// the latest int 21h. The frames of the routine that made the call lie above that point, and what
// DOS pushed on the caller's stack at its int 21h entry (its return frame and the caller's
// registers, some 30 bytes) lies within the gap below it: both stay intact, so that the one
// answer given back to DOS ("ignore", during the disk reset) finds them as they were.

        .code16
        .set    kFrameGap, 128

        .section .text
        .globl veldrim_critical_error_entry
// DOS passes: AH bit 7 clear for a disk error, set for another device (or a damaged allocation
// table); AL the drive; DI the error code in its low byte; BP:SI the device header, whose
// attribute word (offset 4) has bit 15 set for a character device. The answer, when there is
// one, goes back in AL: 0 ignore.
veldrim_critical_error_entry:
        cli
        pushw   %ds
        pushw   %es
        pushal
        movw    %cs, %cx
        addw    $__data_paragraph, %cx
        movw    %cx, %ds

        movw    %di, %dx
        movb    %dl, critical_code
        movb    $0, critical_character
        testb   $0x80, %ah
        jz      1f
        movw    %bp, %es
        testw   $0x8000, %es:4(%si)
        jz      1f                              // a block device: a disk after all
        movb    $1, critical_character
1:
        movw    %cx, %es
        movw    %ss, dos_stack_segment
        movl    %esp, dos_stack_pointer
        movw    %cx, %ss
        movl    veldrim_critical_frame, %esp
        subl    $kFrameGap, %esp
        andl    $0xFFFC, %esp
        sti
        cld
        movzbl  critical_character, %eax
        pushl   %eax
        movzbl  critical_code, %eax
        pushl   %eax
        calll   veldrim_dos_critical_error
        // The handler came back: answer "ignore" on DOS's stack.
        cli
        movw    dos_stack_segment, %ss
        movl    dos_stack_pointer, %esp
        popal
        popw    %es
        popw    %ds
        movb    $0, %al
        iret

        .globl veldrim_divide_error_entry
veldrim_divide_error_entry:
        cli
        pushl   $0x00
        jmp     processor_exception

        .globl veldrim_overflow_entry
veldrim_overflow_entry:
        cli
        pushl   $0x04
        jmp     processor_exception

// Never returns: the handler raises a run-time error. The vector number is on the stack.
processor_exception:
        popl    %edx
        movw    %cs, %ax
        addw    $__data_paragraph, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ss, %cx
        cmpw    %ax, %cx
        je      2f
        movw    %ax, %ss
        movl    veldrim_critical_frame, %esp
        subl    $kFrameGap, %esp
        andl    $0xFFFC, %esp
2:
        movzwl  %sp, %esp
        sti
        cld
        pushl   %edx
        calll   veldrim_dos_processor_exception
3:
        hlt
        jmp     3b

        .section .bss
        .p2align 2
dos_stack_pointer:
        .long   0
dos_stack_segment:
        .word   0
critical_code:
        .byte   0
critical_character:
        .byte   0
