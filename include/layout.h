// Sizes and offsets shared by the linker script, the assembly and the C++ code.
#pragma once

// The kernel is unpacked and entered this far above the start of RAM.
#define KERNEL_OFFSET 0x8000
// The start of RAM is a multiple of this.
#define RAM_START_ALIGNMENT 0x200000

// Under UEFI the kernel gets a window of this size, which begins this far above the start of RAM.
#define KERNEL_WINDOW_SIZE 0x2000000
#define KERNEL_WINDOW_OFFSET 0x3000
// The most that a kernel and its zero-initialised data may take: the rest of the window.
#define KERNEL_SIZE_LIMIT (KERNEL_WINDOW_SIZE + KERNEL_WINDOW_OFFSET - KERNEL_OFFSET)

// Above the file lie BSS, then the stack, then the heap.
#define STACK_SIZE 0x1000
#define HEAP_SIZE 0x10000
// Directly below the kernel.
#define PAGE_DIRECTORY_SIZE 0x4000

// An image that is in the kernel's way moves to the kernel's end plus the gap, rounded down.
#define RELOCATION_GAP 0x900
#define RELOCATION_ALIGNMENT 0x100

#define PE_SECTION_ALIGNMENT 0x1000
#define PE_FILE_ALIGNMENT 0x200
