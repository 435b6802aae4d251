/*
 * What outside loaders read: the boot-image header, the PE/COFF headers and the size table.
 * The image is linked at 0, so an address here is also a file offset and a PE relative address.
 */
#include "include/layout.h"

#define BOOT_IMAGE_MAGIC		0x016f2818
#define BYTE_ORDER_MARK			0x04030201
#define SIZE_TABLE_MARK			0x45454545
#define A32_NOP_HINT			0xe320f000

#define IMAGE_FILE_MACHINE_THUMB	0x1c2	/* UEFI's name for 32-bit ARM, A32 code included */
#define IMAGE_FILE_EXECUTABLE_IMAGE	0x0002
#define IMAGE_FILE_LINE_NUMS_STRIPPED	0x0004
#define IMAGE_FILE_32BIT_MACHINE	0x0100
#define IMAGE_FILE_DEBUG_STRIPPED	0x0200
#define PE32_MAGIC			0x10b
#define IMAGE_SUBSYSTEM_EFI_APPLICATION	10
#define DATA_DIRECTORY_COUNT		6

#define IMAGE_SCN_CNT_CODE		0x00000020
#define IMAGE_SCN_CNT_INITIALIZED_DATA	0x00000040
#define IMAGE_SCN_MEM_EXECUTE		0x20000000
#define IMAGE_SCN_MEM_READ		0x40000000
#define IMAGE_SCN_MEM_WRITE		0x80000000

	.arm
	.section .headers, "ax"

/* The boot-image header, which is also the MS-DOS header. A boot loader jumps here. */
	.global	image_start
image_start:
	eor	r5, r5, #0x4d000		@ begins with the bytes "MZ"
	eor	r5, r5, #0x4d000		@ and this undoes it
	.rept	6
	mov	r0, r0
	.endr
	b	startup_from_boot_loader
	.word	BOOT_IMAGE_MAGIC
	.word	image_start
	.word	data_end
	.word	BYTE_ORDER_MARK
	.word	SIZE_TABLE_MARK
	.word	size_table
	.word	pe_signature			@ e_lfanew

pe_signature:
	.ascii	"PE\0\0"

	.short	IMAGE_FILE_MACHINE_THUMB	@ Machine
	.short	2				@ NumberOfSections
	.word	0				@ TimeDateStamp
	.word	0				@ PointerToSymbolTable
	.word	0				@ NumberOfSymbols
	.short	section_table - optional_header	@ SizeOfOptionalHeader
	.short	IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_LINE_NUMS_STRIPPED | \
		IMAGE_FILE_32BIT_MACHINE | IMAGE_FILE_DEBUG_STRIPPED

optional_header:
	.short	PE32_MAGIC			@ Magic
	.byte	2, 20				@ linker version
	.word	text_size			@ SizeOfCode
	.word	data_memory_size		@ SizeOfInitializedData
	.word	0				@ SizeOfUninitializedData
	.word	uefi_image_entry		@ AddressOfEntryPoint
	.word	text_start			@ BaseOfCode
	.word	data_start			@ BaseOfData
	.word	0				@ ImageBase
	.word	PE_SECTION_ALIGNMENT		@ SectionAlignment
	.word	PE_FILE_ALIGNMENT		@ FileAlignment
	.short	0, 0				@ operating-system version
	.short	3, 0				@ image version
	.short	0, 0				@ subsystem version
	.word	0				@ Win32VersionValue
	.word	image_memory_end		@ SizeOfImage
	.word	text_start			@ SizeOfHeaders
	.word	0				@ CheckSum
	.short	IMAGE_SUBSYSTEM_EFI_APPLICATION	@ Subsystem
	.short	0				@ DllCharacteristics
	.word	0, 0, 0, 0			@ stack and heap, reserve and commit
	.word	0				@ LoaderFlags
	.word	DATA_DIRECTORY_COUNT		@ NumberOfRvaAndSizes
	.zero	DATA_DIRECTORY_COUNT * 8

.macro pe_section name, start, memory_size, file_size, characteristics:vararg
	.ascii	"\name\0\0\0"			@ both names have five characters
	.word	\memory_size			@ VirtualSize
	.word	\start				@ VirtualAddress
	.word	\file_size			@ SizeOfRawData
	.word	\start				@ PointerToRawData
	.zero	12				@ no relocations or line numbers
	.word	\characteristics
.endm

section_table:
	pe_section .text, text_start, text_size, text_size, \
		IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ
	pe_section .data, data_start, data_memory_size, data_file_size, \
		IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE

	.word	A32_NOP_HINT, A32_NOP_HINT	@ fill; zeros follow
	.size	image_start, . - image_start

/* Tells a loader how much room the kernel and the image will need. The image never reads it. */
	.section .size_table, "a"
	.balign	4
	.global	size_table
size_table:
	.word	(1f - size_table) / 4		@ words in this entry
	.ascii	"DRUV"
	.word	size_word
	.word	kernel_bss_size
	.word	KERNEL_OFFSET
	.word	HEAP_SIZE
1:	.word	0				@ no more entries
	.size	size_table, . - size_table
