extern "C" unsigned uefi_image_entry() { return 0x80000003; }
