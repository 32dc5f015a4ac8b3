/* Device images: one region above the word-only window (0x00000000-0x017FFFFF)
   and clear of the bus register page at 0x0D800000. The image may hold code,
   read-only data and zero-filled storage only: the loader gives no initialised
   writable data, so the link fails if any appears. */
ENTRY(_start)

/* Two segments: code and constants (read and execute), and the zero-filled
   storage (read and write, no file contents), so no segment is both writable
   and loaded from the file. The storage starts on a page of its own. */
PHDRS
{
  text PT_LOAD FLAGS(5);
  bss PT_LOAD FLAGS(6);
}

MEMORY
{
  IMAGE (rwx) : ORIGIN = 0x10000000, LENGTH = 16M
}

SECTIONS
{
  .text : ALIGN(4)
  {
    KEEP(*(.text.start))
    *(.text .text.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
  } > IMAGE :text

  .rodata : ALIGN(4)
  {
    *(.rodata .rodata.*)
  } > IMAGE :text

  .data : ALIGN(4)
  {
    *(.data .data.*)
    *(.init_array* .fini_array* .preinit_array* .ctors* .dtors*)
  } > IMAGE :bss
  ASSERT(SIZEOF(.data) == 0, "initialised writable data or static constructors in the device image")

  .bss (NOLOAD) : ALIGN(0x1000)
  {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > IMAGE :bss

  /DISCARD/ :
  {
    *(.ARM.exidx* .ARM.extab* .comment .note*)
  }
}
