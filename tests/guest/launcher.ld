/* An EFI application without variables, behind the image's own PE headers. */
ENTRY(image_start)

SECTIONS
{
    .headers 0 : { KEEP(*(.headers)) }
    .text 0x1000 : {
        text_start = .;
        *(.text .text.* .rodata .rodata.* .size_table)
    }
    .data ALIGN(0x1000) : {
        data_start = .;
        LONG(0)
        . = ALIGN(0x200);
        data_end = .;
    }
    /DISCARD/ : { *(.ARM.exidx*) }
}

image_memory_end = data_end;
text_size = ABSOLUTE(data_start) - ABSOLUTE(text_start);
data_file_size = 0x200;
data_memory_size = 0x200;

/* It carries no kernel, and no boot loader will jump to it. */
startup_from_boot_loader = text_start;
size_word = 0;
kernel_bss_size = 0;
