/*
 * The probe kernel's first instructions: they record the processor's state and checksum the
 * kernel before changing anything. Register names are spelt out, so as to share none with the image.
 */
#define CHECKSUM_POLYNOMIAL	0x04c11db7	/* of POSIX cksum */

	.syntax	unified
	.section .entry, "ax"
	.global	entry
entry:
	b	checked
size:	.word	0				@ make-kernel.sh fills these two in
sum:	.word	0

checked:					@ the checksum covers everything from here on
	mov	r4, #0
	mov	r5, #0
	mrc	p15, 0, r6, c0, c0, 0		@ MIDR
	mrc	p15, 0, r7, c1, c0, 0		@ SCTLR
	and	r3, r6, #0xf0000		@ only the CPUID scheme has ID_PFR1
	cmp	r3, #0xf0000
	bne	1f
	mrc	p15, 0, r3, c0, c1, 1
	tst	r3, #0xf0000			@ the generic timer
	.arch	armv7-a
	mrrcne	p15, 1, r4, r5, c14		@ CNTVCT
	.arch	armv4

1:	mrs	r3, cpsr
	mov	r8, #0
	and	r9, r3, #0x1f
	cmp	r9, #0x1a
	mrceq	p15, 4, r8, c1, c0, 0		@ HSCTLR

.macro add_byte_in_lr
	eor	r12, r12, lr, lsl #24
	.rept	8
	lsls	r12, r12, #1
	eorcs	r12, r12, r11
	.endr
.endm
	adr	r9, entry
	ldr	r10, size
	add	r10, r10, r9
	adr	r9, checked
	sub	sp, r10, r9
	ldr	r11, =CHECKSUM_POLYNOMIAL
	mov	r12, #0
2:	ldrb	lr, [r9], #1
	add_byte_in_lr
	cmp	r9, r10
	bne	2b
3:	mov	lr, sp				@ cksum ends with the length
	add_byte_in_lr
	lsrs	sp, sp, #8
	bne	3b
	ldr	r11, sum
	mvn	r12, r12
	eor	r11, r11, r12

	adr	r9, entry
	ldr	r10, size
	adr	sp, stack
	add	sp, sp, #0x800
	push	{r0-r11}			@ struct entry_state
	mov	r0, sp
	b	probe_main
	.ltorg

	.balign	8
stack:	.zero	0x800

	.text
/* Returns r3(r0, r1, r2), called with the MMU on and the page directory given on the stack. */
	.arch	armv7-a
	.global	call_with_mmu
	.type	call_with_mmu, %function
call_with_mmu:
	ldr	r12, [sp]
	push	{r4, lr}
	mcr	p15, 0, r12, c2, c0, 0		@ TTBR0
	mov	r12, #0
	mcr	p15, 0, r12, c2, c0, 2		@ TTBCR
	mcr	p15, 0, r12, c8, c7, 0		@ invalidate the TLB
	mvn	r12, #0
	mcr	p15, 0, r12, c3, c0, 0		@ DACR: every access is allowed
	mrc	p15, 0, r4, c1, c0, 0
	orr	r12, r4, #1
	mcr	p15, 0, r12, c1, c0, 0
	isb
	blx	r3
	mcr	p15, 0, r4, c1, c0, 0
	isb
	pop	{r4, pc}
