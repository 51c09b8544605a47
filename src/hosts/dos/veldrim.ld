/* VELDRIM.EXE: an MZ executable whose header this script writes itself.
 *
 *   file:    [32-byte MZ header][code][initialised data]
 *   memory:  PSP | code segment (CS, offsets from 0) | data segment (DS = SS = ES, < 64 KB)
 *   data:    null guard, .rodata .data | .bss | stack | heap
 *
 * Code and data both start at offset 0 of their own segment, so their VMAs overlap: the image is
 * laid out by load address (AT), and the link needs --no-check-sections. The header holds no
 * relocations: the start-up code derives DS from CS with __data_paragraph, and SS:SP come from
 * the header relative to the load segment. The minimum and the maximum allocation are both the
 * rest of the data segment beyond the file's data: DOS gives the program exactly the block it
 * needs or refuses to start it.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

HEADER_SIZE = 32;
/* Three nested reports (a critical error, then two failing closes while the run ends) use about
 * half of it; BIOS, DOS and TSR interrupt handlers run on it too. */
STACK_SIZE = 4096;
/* The file table's two entries with their buffers take about 900 bytes. */
HEAP_SIZE = 2048;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                                 /* "MZ" */
    SHORT(__file_size % 512)                      /* bytes in the last 512-byte page */
    SHORT((__file_size + 511) / 512)              /* pages in the file */
    SHORT(0)                                      /* relocation entries */
    SHORT(HEADER_SIZE / 16)                       /* header size in paragraphs */
    SHORT(__extra_paragraphs)                     /* minimum memory beyond the image */
    SHORT(__extra_paragraphs)                     /* maximum: the same */
    SHORT(__data_paragraph)                       /* SS, relative to the load segment */
    SHORT(veldrim_stack_top)                      /* SP */
    SHORT(0)                                      /* checksum, not used */
    SHORT(_start)                                 /* IP */
    SHORT(0)                                      /* CS, relative to the load segment */
    SHORT(0x1C)                                   /* offset of the (empty) relocation table */
    SHORT(0)                                      /* overlay number */
    LONG(0)                                       /* up to 32 bytes */
  }

  .text 0 : AT(HEADER_SIZE)
  {
    *(.text.start)
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_size = SIZEOF(.text);
  __data_paragraph = __code_size / 16;

  .data 0 : AT(HEADER_SIZE + __code_size)
  {
    /* Offset 0 is the null pointer: no object may lie there. */
    LONG(0) LONG(0) LONG(0) LONG(0)
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(16);
  }
  __file_size = HEADER_SIZE + __code_size + SIZEOF(.data);

  .bss ADDR(.data) + SIZEOF(.data) (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }

  veldrim_stack_bottom = __bss_end;
  veldrim_stack_top = veldrim_stack_bottom + STACK_SIZE;
  veldrim_heap_start = veldrim_stack_top;
  veldrim_heap_end = veldrim_heap_start + HEAP_SIZE;
  __data_segment_paragraphs = (veldrim_heap_end + 15) / 16;
  __extra_paragraphs = __data_segment_paragraphs - SIZEOF(.data) / 16;

  /* Static constructors would need a caller in the start-up code; the program has none. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) *(.dtors*) }
}

ASSERT(SIZEOF(.init_array) == 0, "static constructors are not run on DOS")
ASSERT(__code_size <= 0x10000, "the code does not fit one 64 KB segment")
ASSERT(veldrim_heap_end <= 0x10000, "the data does not fit one 64 KB segment")
