/* The way out to the kernel, and the way in from the EFI stub. Registers are as in sequence.S. */
#include "include/arm.inc"

#define NO_MACHINE_NUMBER	0xffffffff

	.section .startup.hand_off, "ax"

/* HYP vectors under which any hypervisor call enters the kernel. */
	.balign	32
routine hyp_kernel_entry_table
	b	.
	b	.
	b	disable_hyp_mmu_and_jump	@ a call from HYP mode
	b	.
	b	.
	b	jump_to_kernel			@ a call from another mode
	b	.
	b	.

/* Enters the kernel in the current mode. The MMU and the data cache must be off. */
routine jump_to_kernel
	mov	r0, #0
	mov	r1, r7
	mov	r2, r8
	mov	pc, r4

/* In HYP mode on the firmware's translation, which disable_caches does not reach. */
routine disable_hyp_mmu_and_jump
	read_cp15	r0, HSCTLR
	bic	r0, r0, #(SCTLR_M | SCTLR_C)
	write_cp15	r0, HSCTLR
	armv7	isb
	b	jump_to_kernel

/*
 * The entry from the EFI stub: r0 = kernel destination, r1 = device tree, r2 = its size.
 * The stub has reserved the kernel's memory, so the image stays where it is. Does not return.
 */
routine startup_from_efi_stub
	mov	r4, r0
	mov	r8, r1
	add	r5, r1, r2			@ r5 = the tree's end

	/* In HYP mode it is HSCTLR that allows the barriers of the cache routines. */
	test_for_hyp r6, cpsr			@ r6 = the firmware's mode
	bne	1f
	read_cp15	r0, HSCTLR
	orr	r0, r0, #SCTLR_CP15BEN
	write_cp15	r0, HSCTLR
	armv7	isb

	/* The firmware loaded this code through the data cache, and it will run with the MMU off. */
1:	address_of r0, startup_code_start
	address_of r1, startup_code_end
	bl	clean_invalidate_caches

	mrs	r0, cpsr
	msr	spsr_cxsf, r0
	cmp	r6, #MODE_HYP
	beq	.Lhyp_mode
	read_cp15	r0, SCTLR
	tst	r0, #SCTLR_M
	orreq	r4, r4, #CACHES_OFF
	b	.Lmode_settled

.Lhyp_mode:
	read_cp15	r0, HSCTLR
	tst	r0, #SCTLR_M
	beq	.Lhyp_mmu_off
	bic	r0, r0, #SCTLR_TE		@ stay, on the firmware's translation
	write_cp15	r0, HSCTLR
	adr	r0, hyp_kernel_entry_table
	write_cp15	r0, HVBAR
	armv7	isb
	b	.Lmode_settled

.Lhyp_mmu_off:					@ go on as from a boot loader, with our own map
	mov	r9, r4
	bl	set_up_hyp_stub
	enter_supervisor_mode
	msr	spsr_cxsf, r6
	orr	r4, r9, #CACHES_OFF

.Lmode_settled:
	mov	r0, r8
	mov	r1, r5
	bl	clean_invalidate_caches

	adr	r0, .Lstack_end_offset
	ldr	r1, [r0]
	add	sp, r0, r1
	mov	r7, #NO_MACHINE_NUMBER
	b	fix_up_and_decompress

.Lstack_end_offset:
	.word	stack_end - .
