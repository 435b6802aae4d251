/*
 * From the boot loader's jump to the unpacked kernel. The code runs wherever it was put, and keeps
 * its whole state in registers:
 *
 *	r4	kernel destination, with CACHES_OFF in bit 0
 *	r7	machine number
 *	r8	address of the device tree or tag list
 *	SPSR	the mode that the image was entered in
 */
#include "include/layout.h"
#include "include/arm.inc"

#define DEBUG_MONITOR_CALL		0x123456
#define angel_SWIreason_EnterSVC	0x17

#define RAM_GUESS_MASK			0xf8000000	/* the 128 MiB block around an address */
#define CACHE_HEADROOM			(PAGE_DIRECTORY_SIZE + 0x100000)
#define COPY_STEP			32

/* The running address of a place that layout_offsets locates. Clobbers r12. */
.macro locate register, offset_word, base=layout_offsets
	address_of r12, \base
	ldr	\register, \offset_word
	add	\register, \register, r12
.endm

/* sp := the stack end, which is off the 8-byte grid of compiled code if the image is. */
.macro set_stack stack_end
	bic	sp, \stack_end, #7
.endm

/*
 * r1 := the end of the unpacked kernel, with r0 its start. A size that no build produces counts
 * as 0, as it does for the decompressor: it must not send the image's copy to some far address.
 * Clobbers r2, r3 and r12.
 */
.macro find_kernel_end
	locate	r2, .Lsize_word_offset, .Lsize_word_offset
	ldrb	r1, [r2]
	.irp	byte, 1, 2, 3
	ldrb	r3, [r2, #\byte]
	orr	r1, r1, r3, lsl #(8 * \byte)
	.endr
	ldr	r2, .Lkernel_size_limit
	cmp	r1, r2
	movhi	r1, #0
	add	r1, r0, r1
.endm

	.section .startup.sequence, "ax"

/*
 * The entry from a boot loader, in any mode: r1 = machine number, r2 = device tree or tag list.
 * Settles the mode and the kernel destination, and falls through to the restart point.
 */
routine startup_from_boot_loader
	mrs	r5, cpsr
	bl	set_up_hyp_stub
	mov	r7, r1
	mov	r6, r2				@ not yet r8, of which FIQ mode has its own

	mrs	r0, cpsr
	tst	r0, #MODE_PRIVILEGED_BITS
	moveq	r0, #angel_SWIreason_EnterSVC
	svceq	DEBUG_MONITOR_CALL
	enter_supervisor_mode
	msr	spsr_cxsf, r5
	mov	r8, r6

	locate	r0, .Lstack_end_offset
	set_stack r0
	and	r0, pc, #RAM_GUESS_MASK
	mov	r1, r8
	bl	choose_ram_start
	add	r4, r0, #KERNEL_OFFSET

	/* The caches wait if the page directory, just below the kernel, could land on the image. */
	adr	r1, check_overlap_and_relocate - 8
	ldr	r2, .Lcache_headroom
	add	r1, r1, r2
decide_on_caches:
	adr	r0, decide_on_caches
	cmp	r0, r4
	cmplo	r4, r1
	orrlo	r4, r4, #CACHES_OFF
	blhs	enable_caches

/*
 * The restart point. If the kernel or its page directory would overwrite something still needed,
 * copies the image from here on above the kernel's end and starts again in the copy.
 */
routine check_overlap_and_relocate
	locate	r10, .Lstack_end_offset
	set_stack r10
	bic	r0, r4, #CACHES_OFF
	add	r1, r10, #(HEAP_SIZE + PAGE_DIRECTORY_SIZE)
	cmp	r0, r1
	bhs	fix_up_and_decompress		@ the kernel lies wholly above

	find_kernel_end
	address_of r2, fix_up_and_decompress
	cmp	r1, r2
	bls	fix_up_and_decompress		@ the kernel lies wholly below

	add	r1, r1, #RELOCATION_GAP
	bic	r1, r1, #(RELOCATION_ALIGNMENT - 1)
	adr	r5, check_overlap_and_relocate
	bic	r5, r5, #(COPY_STEP - 1)	@ r5 = the start of what is copied
	sub	r6, r1, r5			@ r6 = how far it moves

	/* The HYP stub moves too. Ask now, while the old one is sure to be intact. */
	test_for_hyp r0, spsr
	bne	1f
	address_of r0, hyp_stub_table
	add	r0, r0, r6
	bl	request_hyp_vectors

	/* The copy lies above the original and may overlap it, so work downwards. */
1:	locate	r9, .Ldata_end_offset
	add	r9, r9, #(COPY_STEP - 1)
	bic	r9, r9, #(COPY_STEP - 1)
	add	sp, r9, r6			@ no other register is left; the copy sets its own stack
2:	ldmdb	r9!, {r0-r3, r10-r12, lr}
	stmdb	sp!, {r0-r3, r10-r12, lr}
	cmp	r9, r5
	bhi	2b

	mov	r0, sp
	locate	r1, .Lstack_end_offset
	add	r1, r1, r6
	bl	clean_invalidate_caches
	adr	r0, check_overlap_and_relocate
	add	pc, r0, r6

/*
 * Where both entries meet, with sp set. Readies the compiled code's variables, unpacks the kernel
 * and enters it. Does not return.
 */
routine fix_up_and_decompress
	adr	r0, link_addresses
	ldm	r0, {r1, r2, r3, r9, r10}
	subs	r0, r0, r1			@ r0 = running address - link address
	beq	2f
	.irp	bound, r2, r3, r9, r10
	add	\bound, \bound, r0
	.endr
1:	ldr	r1, [r9]			@ move each entry of the pointer table
	add	r1, r1, r0
	str	r1, [r9], #4
	cmp	r9, r10
	blo	1b

	/* Clear BSS. The last step may reach into the bottom of the stack, which is empty. */
2:	mov	r0, #0
3:	.rept	4
	str	r0, [r2], #4
	.endr
	cmp	r2, r3
	blo	3b

	tst	r4, #CACHES_OFF
	bic	r4, r4, #CACHES_OFF
	blne	enable_caches

	mov	r0, r4
	locate	r1, .Lstack_end_offset
	add	r2, r1, #HEAP_SIZE
	mov	r3, r7
	bl	decompress_payload

	mov	r0, r4
	find_kernel_end
	bl	clean_invalidate_caches

	/* A line of our own that stayed dirty could later be written over the kernel's data. */
	locate	r0, .Ldata_start_offset
	locate	r1, .Lstack_end_offset
	add	r1, r1, #HEAP_SIZE
	bl	clean_invalidate_caches
	bl	disable_caches

	test_for_hyp r0, spsr
	bne	jump_to_kernel

	/* Back to HYP mode. If we never left it, the first of these two calls enters the kernel. */
	address_of r0, hyp_kernel_entry_table
	bl	request_hyp_vectors
	armv7	hvc 0
	b	.

link_addresses:
	.word	link_addresses
	.word	bss_start, bss_end
	.word	pointer_table_start, pointer_table_end
	.size	link_addresses, . - link_addresses

layout_offsets:
.Lstack_end_offset:	.word	stack_end - layout_offsets
.Ldata_end_offset:	.word	data_end - layout_offsets
.Lcache_headroom:	.word	bss_end - check_overlap_and_relocate + CACHE_HEADROOM
.Lsize_word_offset:	.word	size_word - .

.Lkernel_size_limit:	.word	KERNEL_SIZE_LIMIT
.Ldata_start_offset:	.word	data_start - layout_offsets
