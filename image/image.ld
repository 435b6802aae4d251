/* The file, and the memory above it. docs/integrating.md has the same map as a picture. */
#include "include/layout.h"

ENTRY(image_start)

SECTIONS
{
    .headers 0 : { KEEP(*(.headers)) }

    /* The PE section ".text" reaches from here to data_start. */
    .text PE_SECTION_ALIGNMENT : {
        text_start = .;

        startup_code_start = .;
        *(.startup.sequence)
        *(.startup.caches)
        *(.startup.hand_off)
        *(.startup.hyp_stub)
        startup_code_end = .;

        /* All of our own code stays, called or not; of libfdt, only what we use. */
        KEEP(*(.text))
        *(.text.*)
    }

    .rodata : {
        KEEP(*(.size_table))
        *(.rodata .rodata.*)
    }

    .payload ALIGN(4) : {
        payload_start = .;
        KEEP(*(.payload))
        payload_end = .;
    }
    size_word = payload_end - 4;

    .data ALIGN(PE_SECTION_ALIGNMENT) : {
        data_start = .;
        pointer_table_start = .;
        *(.data.pointer_table)
        pointer_table_end = .;

        /* The EFI stub runs before BSS is cleared, so even its zeros are stored in the file. */
        *libefi.a:*(.data .data.* .bss .bss.*)
        . = ALIGN(PE_FILE_ALIGNMENT);
        data_end = .;
    }

    .bss (NOLOAD) : {
        bss_start = .;
        *libstartup.a:*(.bss .bss.*)
        . = ALIGN(8);
        bss_end = .;
    }

    stack_end = bss_end + STACK_SIZE;
    image_memory_end = ALIGN(stack_end + HEAP_SIZE, PE_FILE_ALIGNMENT);

    text_size = ABSOLUTE(data_start) - ABSOLUTE(text_start);
    data_file_size = ABSOLUTE(data_end) - ABSOLUTE(data_start);
    data_memory_size = ABSOLUTE(image_memory_end) - ABSOLUTE(data_start);

    /* What the image has no means to support. */
    .unsupported : {
        *(.data .data.* .bss .bss.* COMMON)
        KEEP(*(.init_array .init_array.* .fini_array .fini_array.*))
        *(.got .got.plt .igot.plt .iplt .rel.iplt .glue_7 .glue_7t .vfp11_veneer .v4_bx)
    }

    .debug_abbrev 0 : { *(.debug_abbrev) }
    .debug_aranges 0 : { *(.debug_aranges) }
    .debug_frame 0 : { *(.debug_frame) }
    .debug_info 0 : { *(.debug_info) }
    .debug_line 0 : { *(.debug_line) }
    .debug_line_str 0 : { *(.debug_line_str) }
    .debug_loclists 0 : { *(.debug_loclists) }
    .debug_rnglists 0 : { *(.debug_rnglists) }
    .debug_str 0 : { *(.debug_str) }
    .ARM.attributes 0 : { *(.ARM.attributes) }
    /DISCARD/ : { *(.comment .note.* .ARM.exidx*) }
}

ASSERT(SIZEOF(.unsupported) == 0,
       "the image holds a static constructor, a GOT or a variable that nothing initialises")
ASSERT(ABSOLUTE(payload_start) <= 58548, "the code before the payload exceeds its 58,548 bytes")
ASSERT(startup_from_boot_loader == text_start, "the start-up code must open .text")
ASSERT(pointer_table_end - pointer_table_start == 10 * 4, "the pointer table must have ten entries")
ASSERT(data_file_size == PE_FILE_ALIGNMENT, "the stored .data must take 512 bytes")
ASSERT(bss_start == data_end, "BSS must start where the file ends")
ASSERT((ABSOLUTE(hyp_stub_table) | ABSOLUTE(hyp_kernel_entry_table)) % 32 == 0,
       "HYP vector tables must lie on 32-byte boundaries")

/*
 * The copy of a moved image begins no nearer than this above the old fix_up_and_decompress, and
 * the old clean routines still run once it is made.
 */
ASSERT(cache_code_end - fix_up_and_decompress <= RELOCATION_GAP - RELOCATION_ALIGNMENT,
       "a relocation could overwrite the cache routines while they run")
