/*
 * The start-up code works in supervisor mode, but a kernel must get HYP mode back if the image was
 * entered in it. This stub stays behind in HYP mode and serves "hvc #0", with a function in r0
 * and its argument in r1.
 */
#include "include/arm.inc"

#define HYP_SET_VECTORS		0	/* HVBAR := r1; returns 0 */
#define HYP_JUMP		1	/* continues at r1 in HYP mode */
#define HYP_UNKNOWN_FUNCTION	0x0badca11

	.section .startup.hyp_stub, "ax"

/*
 * In HYP mode, installs the stub and takes the hypervisor out of the way: no traps, no second
 * stage of translation, its own MMU and caches off. In any other mode, does nothing.
 * Clobbers r4, and in HYP mode r7.
 */
routine set_up_hyp_stub
	test_for_hyp r4, cpsr
	return	ne

	adr	r7, hyp_stub_table
	write_cp15	r7, HVBAR

	mov	r7, #0
	write_cp15	r7, HCR
	write_cp15	r7, HCPTR
	write_cp15	r7, HSTR
	write_cp15	r7, HSCTLR

	read_cp15	r7, HDCR
	and	r7, r7, #HDCR_HPMN
	write_cp15	r7, HDCR

	/* Nothing has set up the modes below HYP yet. */
	read_cp15	r7, SCTLR
	orr	r7, r7, #SCTLR_CP15BEN
	bic	r7, r7, #(SCTLR_ITD | SCTLR_SED)
	bic	r7, r7, #(SCTLR_WXN | SCTLR_UWXN)
	write_cp15	r7, SCTLR

	/* They shall see the real processor. */
	read_cp15	r7, MIDR
	write_cp15	r7, VPIDR
	read_cp15	r7, MPIDR
	write_cp15	r7, VMPIDR

	/* Let them reach the interrupt controller's system registers, if there are any. */
	read_cp15	r7, ID_PFR1
	tst	r7, #ID_PFR1_GIC
	return	eq
	read_cp15	r7, ICC_HSRE
	orr	r7, r7, #(ICC_HSRE_SRE | ICC_HSRE_ENABLE)
	write_cp15	r7, ICC_HSRE
	armv7	isb
	read_cp15	r7, ICC_HSRE
	tst	r7, #ICC_HSRE_SRE		@ a higher level may have refused
	movne	r7, #0
	write_cp15	r7, ICH_HCR, ne
	return

/* Serves a hypervisor call. Changes only r0. */
routine handle_hyp_call
	cmp	r0, #HYP_JUMP
	armv7	bxeq r1
	cmp	r0, #HYP_SET_VECTORS
	write_cp15	r1, HVBAR, eq		@ r0 already is the result
	ldrne	r0, .Lunknown_function
	armv7	eret

/* Moves the HYP vectors to r0. Returns r0 = 0; clobbers r1. */
routine request_hyp_vectors
	mov	r1, r0
	mov	r0, #HYP_SET_VECTORS
	armv7	hvc 0
	return

/* Continues at r0 in HYP mode, in Thumb state if its bit 0 is set. Clobbers r0 and r1. */
routine request_hyp_jump
	mov	r1, r0
	mov	r0, #HYP_JUMP
	armv7	hvc 0
	return

/* HYP vectors under which only a hypervisor call from another mode is answered. */
	.balign	32
routine hyp_stub_table
	b	.
	b	.
	b	.
	b	.
	b	.
	b	handle_hyp_call			@ a call from another mode
	b	.
	b	.

.Lunknown_function:
	.word	HYP_UNKNOWN_FUNCTION
