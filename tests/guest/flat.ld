/* A flat program that starts at its first byte and carries its variables with it. */
ENTRY(entry)

SECTIONS
{
    .all 0 : {
        KEEP(*(.entry))
        *(.text .text.* .rodata .rodata.* .data .data.* .bss .bss.*)
        . = ALIGN(4);
    }
    /DISCARD/ : { *(.ARM.exidx*) }
}
