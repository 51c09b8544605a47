// Start-up code of VELDRIM.EXE: from the state DOS leaves an .EXE in to a call of main().
//
// DOS enters with CS:IP and SS:SP from the MZ header (SS:SP already our data segment and the top
// of the stack), DS = ES = the PSP. The code lies in its own segment from offset 0; the data
// segment (read-only data, data, .bss, stack, heap) starts __data_paragraph paragraphs after it
// and is __data_segment_paragraphs long. The compiled code addresses data, stack and strings through DS, SS and ES
// alike, so all three hold the data segment from here on; it also uses ESP, so ESP's upper half
// must be 0.

        .code16
        .section .text.start, "ax", @progbits
        .globl _start
_start:
        cli
        movw    %es, %bx                        // the PSP
        movw    %cs, %ax
        addw    $__data_paragraph, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $veldrim_stack_top, %esp
        sti
        cld

        // .bss is zero (the .data image came from the file).
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorl    %eax, %eax
        rep stosb %al, %es:(%edi)

        movw    %bx, veldrim_psp_segment
        movl    $veldrim_stack_top, veldrim_critical_frame

        // Keep the PSP, the code and the data segment; give the rest back to DOS (4Ah). The
        // header's minimum allocation made sure the block is at least that large.
        movw    %ds, %ax
        addw    $__data_segment_paragraphs, %ax
        subw    %bx, %ax
        pushw   %es
        movw    %bx, %es
        movw    %ax, %bx
        movb    $0x4A, %ah
        int     $0x21
        popw    %es

        xorl    %ebp, %ebp
        calll   main
        // main never returns; should it, end with return code FFh.
        movw    $0x4CFF, %ax
        int     $0x21

        .section .bss
        .globl veldrim_psp_segment, veldrim_critical_frame
        .p2align 2
veldrim_critical_frame:
        .long   0
veldrim_psp_segment:
        .word   0
