// Start-up code of VELDRIM.EXE: from the state DOS leaves an .EXE in to a call of main().
//
// DOS enters with CS:IP and SS:SP from the MZ header (SS:SP already our data segment and the top
// of the stack), DS = ES = the PSP. The code lies in its own segment from offset 0; the data
// segment (read-only data, data, .bss, stack, heap) starts __data_paragraph paragraphs after it
// and is __data_segment_paragraphs long. The compiled code addresses data, stack and strings through DS, SS and ES
// alike, so all three hold the data segment from here on; it also uses ESP, so ESP's upper half
// must be 0.

        // AX: FLAGS as they read back (or as VDCPU.EXE stages them).
        .macro  read_flags
#ifdef VELDRIM_DOS_STAGED_PROCESSOR
        call    staged_flags
#else
        pushf
        popw    %ax
#endif
        .endm

        .code16
        .section .text.start, "ax", @progbits
        .globl _start, veldrim_processor_checked
_start:
        // The processor: up to veldrim_processor_checked only 8086 instructions (check_image.sh
        // makes sure), so that an older processor is told so instead of meeting the first 32-bit
        // instruction. Bits 12-15 of FLAGS stay set on an 8086 (and an 80186), stay clear on a 286
        // in real mode, and can be changed on a 386.
        pushf
        popw    %bx                             // FLAGS as DOS left them
        movw    %bx, %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popf
        read_flags
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      .Lbefore_386
        movw    %bx, %ax
        orw     $0x7000, %ax
        pushw   %ax
        popf
        read_flags
        pushw   %bx                             // FLAGS back as they were
        popf
        testw   $0x7000, %ax
        jnz     .Lprocessor_checked
.Lbefore_386:
        // One line by 09h, which every DOS has, then 4Ch; DOS 1 has no 4Ch, so there int 20h, the
        // first instruction of the PSP, with CS = the PSP (ES still holds it).
        movw    %cs, %ax
        addw    $__data_paragraph, %ax
        movw    %ax, %ds
        movw    $veldrim_processor_message, %dx
        movb    $0x09, %ah
        int     $0x21
        movb    $0x30, %ah
        int     $0x21
        cmpb    $2, %al
        jb      .Ldos_1
        movw    $0x4C01, %ax
        int     $0x21
.Ldos_1:
        pushw   %es
        xorw    %ax, %ax
        pushw   %ax
        lretw
#ifdef VELDRIM_DOS_STAGED_PROCESSOR
// VDCPU.EXE, a test build: "VDCPU 8086" and "VDCPU 286" make the check read FLAGS as those
// processors give them back (the first digit of the command tail, at 82h of the PSP in ES).
staged_flags:
        pushf
        popw    %ax
        cmpb    $'8', %es:0x82
        jne     .Lnot_8086
        orw     $0xF000, %ax
.Lnot_8086:
        cmpb    $'2', %es:0x82
        jne     .Lnot_286
        andw    $0x0FFF, %ax
.Lnot_286:
        ret
#endif
// A jump to a global label would be assembled as a 386's near jump; the global one is there for
// check_image.sh.
.Lprocessor_checked:
veldrim_processor_checked:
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

        .section .rodata
veldrim_processor_message:
        .ascii  "VELDRIM requires an 80386 or later processor\r\n$"

        .section .bss
        .globl veldrim_psp_segment, veldrim_critical_frame
        .p2align 2
veldrim_critical_frame:
        .long   0
veldrim_psp_segment:
        .word   0
