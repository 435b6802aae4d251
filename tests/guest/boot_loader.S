/*
 * The smallest boot loader: enters an image with chosen registers in a chosen mode. The test fills
 * in the four words at the end. Placed at address 0, it is also the debug monitor.
 */
	.syntax	unified
	.section .entry, "ax"
	.global	entry
entry:
	b	load				@ reset
	b	.				@ undefined instruction

	/* Supervisor call: grants request 0x17 of call 0x123456 by not going back to user mode. */
	ldr	r3, [lr, #-4]
	bic	r3, r3, #0xff000000
	ldr	r12, =0x123456
	cmp	r3, r12
	cmpeq	r0, #0x17
	moveq	pc, lr
	b	.

load:
	adr	r0, parameters
	ldm	r0, {r1, r2, r3, r4}
	cmp	r3, #0
	msrne	cpsr_c, r3
	mov	pc, r4				@ r0 is not 0, and the image must not care
	.ltorg

parameters:
	.word	0				@ r1
	.word	0				@ r2
	.word	0				@ the control field of CPSR, or 0 to leave it
	.word	0				@ the image's address
