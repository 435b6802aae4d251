/*
 * Cache and MMU control for every processor family. Each of the three operations looks the
 * processor up in processor_table and continues in that family's routine, which returns to the
 * operation's caller and keeps that operation's contract.
 * Nothing here uses a stack or writes to memory, the page directory aside.
 */
#include "include/layout.h"
#include "include/arm.inc"

/* A row of the processor table: match value, mask, and one instruction for each operation. */
#define SLOT_ENABLE		8
#define SLOT_DISABLE		12
#define SLOT_CLEAN		16
#define ROW_SIZE		20

/* Short-descriptor section entries */
#define SECTION_SHIFT		20
#define SECTION_SIZE		(1 << SECTION_SHIFT)
#define SECTION			0x002
#define SECTION_WRITE_BACK	0x00c		/* cacheable and bufferable */
#define SECTION_BIT_4		0x010		/* ARMv7: execute-never; earlier: should be one */
#define SECTION_FULL_ACCESS	0xc00

#define PAGE_DIRECTORY_SHIFT	14
#define WINDOW_ALIGNMENT_SHIFT	18		/* 256 KiB */
#define WINDOW_SIZE		0x10000000

#define ALL_DOMAINS_MANAGER	0xffffffff
#define ONLY_DOMAIN_0_CLIENT	0xfffffffd	/* so that execute-never applies */

/* Protection units get one region, the seventh, over the whole address space. */
#define REGION_4_GIB_ENABLED	0x3f
#define REGION_7		(1 << 7)
#define REGION_7_FULL_ACCESS	(3 << 14)

/* A data-cache entry of those processors, as FLUSH_DCACHE_ENTRY names it */
#define ENTRY_SEGMENT		(1 << 5)
#define ENTRY_INDEX		(1 << 26)

/* CTR before ARMv7, data side */
#define CTR_LINE_SHIFT		12
#define CTR_HALF_MORE		(1 << 14)
#define CTR_SIZE_SHIFT		18
/* CTR from ARMv7 on */
#define CTR_MIN_LINE_SHIFT	16

#define A32_NOP			0xe1a00000

/*
 * Makes DATA_BARRIER and INSTRUCTION_BARRIER usable. The ARMv6 processors that share the ARMv7
 * row have no isb, and need none: their barriers cannot be turned off. Clobbers r1.
 */
.macro enable_cp15_barriers
	read_cp15	r1, SCTLR
	tst	r1, #SCTLR_CP15BEN
	bne	.Lenabled\@
	orr	r1, r1, #SCTLR_CP15BEN
	write_cp15	r1, SCTLR
	read_cp15	r1, ID_ISAR4
	tst	r1, #ID_ISAR4_BARRIERS
	beq	.Lenabled\@
	armv7	isb
.Lenabled\@:
.endm

/* Clears bits of SCTLR. Leaves r0 = 0, for the maintenance operations that follow. */
.macro turn_off bits
	read_cp15	r0, SCTLR
	bic	r0, r0, #\bits
	write_cp15	r0, SCTLR
	mov	r0, #0
.endm

.macro return_if_caches_off
	tst	r4, #CACHES_OFF
	return	ne
.endm

	.section .startup.caches, "ax"

/*
 * Turns the caches on, and the MMU with a one-to-one map where there is one.
 * r4 = kernel destination, CACHES_OFF clear; the 16 KiB below it become the page directory.
 * Preserves r4, r5, r7, r8 and sp.
 */
routine enable_caches
	mov	r3, #SLOT_ENABLE
	b	dispatch_cache_routine

/* ARM940T and ARM946E-S: a protection unit with separate data and instruction sides. */
routine mpu_v4_enable_caches
	mov	r0, #REGION_4_GIB_ENABLED
	write_cp15	r0, MPU_DATA_REGION_7
	write_cp15	r0, MPU_CODE_REGION_7
	mov	r0, #REGION_7
	write_cp15	r0, MPU_DATA_CACHEABLE
	write_cp15	r0, MPU_CODE_CACHEABLE
	write_cp15	r0, MPU_BUFFERABLE
	mov	r0, #REGION_7_FULL_ACCESS
	write_cp15	r0, MPU_CODE_ACCESS
	write_cp15	r0, MPU_DATA_ACCESS
	mov	r1, #0
	write_cp15	r1, DATA_BARRIER
	write_cp15	r1, INVALIDATE_ICACHE
	write_cp15	r1, INVALIDATE_DCACHE
	read_cp15	r0, SCTLR
	orr	r0, r0, #(SCTLR_M | SCTLR_C | SCTLR_W | SCTLR_D)
	orr	r0, r0, #SCTLR_I
	write_cp15	r0, SCTLR
	write_cp15	r1, INVALIDATE_ICACHE
	write_cp15	r1, INVALIDATE_DCACHE
	return

/* ARM740T: a protection unit with one unified cache. */
routine mpu_v3_enable_caches
	mov	r0, #REGION_4_GIB_ENABLED
	write_cp15	r0, MPU_DATA_REGION_7
	mov	r0, #REGION_7
	write_cp15	r0, MPU_DATA_CACHEABLE
	write_cp15	r0, MPU_BUFFERABLE
	mov	r0, #REGION_7_FULL_ACCESS
	write_cp15	r0, MPU_DATA_ACCESS
	mov	r1, #0
	write_cp15	r1, INVALIDATE_V3_CACHE
	read_cp15	r0, SCTLR
	orr	r0, r0, #(SCTLR_M | SCTLR_C | SCTLR_W)
	write_cp15	r0, SCTLR
	write_cp15	r1, INVALIDATE_V3_CACHE
	return

/*
 * Writes a page directory that maps every megabyte to itself. Only the 256 MiB window around the
 * kernel and the running code are taken for RAM and cached; the rest may be devices.
 * r4 = kernel destination, r6 = type and cache bits of a RAM section.
 * Returns r3 = the directory. Clobbers r0-r2 and r9.
 */
routine build_identity_page_table
	sub	r3, r4, #PAGE_DIRECTORY_SIZE
	mov	r3, r3, lsr #PAGE_DIRECTORY_SHIFT
	mov	r3, r3, lsl #PAGE_DIRECTORY_SHIFT
	mov	r9, r3, lsr #WINDOW_ALIGNMENT_SHIFT
	mov	r9, r9, lsl #WINDOW_ALIGNMENT_SHIFT	@ r9 = the window's start

	mov	r0, #0					@ r0 = a section's base
1:	subs	r1, r0, r9				@ by distance, as the window's end may wrap
	movlo	r1, #WINDOW_SIZE
	cmp	r1, #WINDOW_SIZE
	orr	r2, r0, #SECTION_FULL_ACCESS
	orrlo	r2, r2, r6
	orrhs	r2, r2, #(SECTION | SECTION_BIT_4)
	str	r2, [r3, r0, lsr #(SECTION_SHIFT - 2)]
	adds	r0, r0, #SECTION_SIZE
	bcc	1b

	/* Two sections from the lowest code that still runs cover all of the code. */
	address_of r0, check_overlap_and_relocate
	mov	r0, r0, lsr #SECTION_SHIFT
	orr	r2, r6, #SECTION_FULL_ACCESS
	orr	r2, r2, r0, lsl #SECTION_SHIFT
	add	r0, r3, r0, lsl #2
	str	r2, [r0]
	adds	r2, r2, #SECTION_SIZE
	strcc	r2, [r0, #4]				@ unless the first was the last there is
	return

/* ARMv6: as ARMv4, with unaligned accesses allowed. Falls through. */
routine v6_enable_caches
	read_cp15	r0, SCTLR
	bic	r0, r0, #SCTLR_A
	orr	r0, r0, #SCTLR_U
	write_cp15	r0, SCTLR

/* ARMv4 and ARMv5 with an MMU. */
routine v4_enable_caches
	mov	r12, lr
	mov	r6, #(SECTION | SECTION_WRITE_BACK | SECTION_BIT_4)
	bl	build_identity_page_table
	mov	r2, #0
	write_cp15	r2, DATA_BARRIER
	write_cp15	r2, INVALIDATE_TLB
	read_cp15	r0, SCTLR
	orr	r0, r0, #(SCTLR_I | SCTLR_RR)
	orr	r0, r0, #(SCTLR_P | SCTLR_D)
	bl	turn_on_mmu
	write_cp15	r2, INVALIDATE_TLB
	mov	pc, r12

/* Faraday FA526. */
routine fa526_enable_caches
	mov	r12, lr
	mov	r6, #(SECTION | SECTION_WRITE_BACK | SECTION_BIT_4)
	bl	build_identity_page_table
	mov	r2, #0
	write_cp15	r2, INVALIDATE_BOTH_CACHES
	write_cp15	r2, DATA_BARRIER
	write_cp15	r2, INVALIDATE_TLB
	read_cp15	r0, SCTLR
	orr	r0, r0, #SCTLR_I
	bl	turn_on_mmu
	write_cp15	r2, INVALIDATE_TLB
	mov	pc, r12

/* Processors that identify by the CPUID scheme. Without an MMU only the caches go on. */
routine v7_enable_caches
	enable_cp15_barriers
	mov	r12, lr
	read_cp15	r11, ID_MMFR0
	ands	r11, r11, #ID_MMFR0_VMSA
	movne	r6, #(SECTION | SECTION_WRITE_BACK)
	blne	build_identity_page_table
	mov	r2, #0
	write_cp15	r2, DATA_BARRIER
	cmp	r11, #0					@ from here on, "ne" means "with an MMU"
	write_cp15	r2, INVALIDATE_TLB, ne

	read_cp15	r0, SCTLR
	bic	r0, r0, #(SCTLR_TRE | SCTLR_A)
	orr	r0, r0, #(SCTLR_I | SCTLR_RR)
	orr	r0, r0, #(SCTLR_C | SCTLR_W | SCTLR_P | SCTLR_CP15BEN)
	orr	r0, r0, #SCTLR_U
	beq	1f

	orr	r0, r0, #SCTLR_M
	read_cp15	r6, TTBCR
	bic	r6, r6, #(TTBCR_EAE | TTBCR_PD0 | TTBCR_N)
	mov	r1, #ONLY_DOMAIN_0_CLIENT
	write_cp15	r3, TTBR0
	write_cp15	r1, DACR
	write_cp15	r6, TTBCR

1:	write_cp15	r2, INSTRUCTION_BARRIER
	write_cp15	r0, SCTLR
	read_cp15	r0, SCTLR
	write_cp15	r2, INSTRUCTION_BARRIER
	mov	pc, r12

/*
 * Turns the MMU, the data cache and the write buffer on, before ARMv7.
 * r0 = the other bits of SCTLR, r3 = page directory. Clobbers r0 and r1.
 */
routine turn_on_mmu
	orr	r0, r0, #(SCTLR_M | SCTLR_C | SCTLR_W)
	mov	r1, #ALL_DOMAINS_MANAGER
	write_cp15	r3, TTBR0
	write_cp15	r1, DACR
	b	1f
	.balignl 32, A32_NOP				@ the switch happens within one cache line
1:	write_cp15	r0, SCTLR
	read_cp15	r0, SCTLR
	add	pc, lr, r0, lsr #32			@ adds 0, but waits for the read

/*
 * Continues in the slot at offset r3 of the first row that matches the processor, with r9 = MIDR.
 * Clobbers r1, r2 and r12.
 */
routine dispatch_cache_routine
	read_cp15	r9, MIDR
	adr	r12, processor_table
1:	ldm	r12, {r1, r2}
	eor	r1, r1, r9
	tst	r1, r2
	addeq	pc, r12, r3
	add	r12, r12, #ROW_SIZE
	b	1b

/* One row. Each family is the prefix of a routine's name, or "none" where there is nothing to do. */
.macro slot family, operation
	.ifc	\family, none
	return
	.else
	b	\family\()_\operation
	.endif
.endm

.macro row value, mask, enable, disable, clean
	.word	\value, \mask
	slot	\enable, enable_caches
	slot	\disable, disable_caches
	slot	\clean, clean_invalidate
.endm

/* The first match wins, so particular processors come before whole architectures. */
processor_table:
	@	value       mask        enable  disable clean
	row	0x41000000, 0xff00f000, none,   none,   none	@ before ARM7
	row	0x41007000, 0xfff8fe00, none,   none,   none	@ ARM7, ARMv3
	row	0x41807200, 0xffffff00, v4,     v4,     none	@ ARM720T
	row	0x41007400, 0xff00ff00, mpu_v3, mpu_v3, v3	@ ARM740T
	row	0x41009400, 0xff00ff00, mpu_v4, mpu_v4, mpu_v4	@ ARM940T, ARM946E-S
	row	0x41069260, 0xff0ffff0, v4,     v4,     v5tej	@ ARM926EJ-S
	row	0x00007000, 0x0000f000, none,   none,   none	@ any other ARM7
	row	0x4401a100, 0xffffffe0, v4,     v4,     v4	@ SA-110, SA-1100
	row	0x6901b110, 0xfffffff0, v4,     v4,     v4	@ SA-1110
	row	0x56056900, 0xffffff00, v4,     v4,     v4	@ Marvell, parts 0x69x
	row	0x56158000, 0xfffff000, v4,     v4,     v5tej	@ Marvell, parts 0x8xx
	row	0x56050000, 0xff0f0000, v4,     v4,     v5tej	@ any other Marvell ARMv5TE
	row	0x66015261, 0xff01fff1, fa526,  v4,     fa526	@ FA526
	row	0x00020000, 0x000f0000, v4,     v4,     v4	@ ARMv4T
	row	0x00050000, 0x000f0000, v4,     v4,     v4	@ ARMv5TE
	row	0x00060000, 0x000f0000, v4,     v4,     v5tej	@ ARMv5TEJ
	row	0x0007b000, 0x000ff000, v6,     v4,     v6	@ ARMv6
	row	0x000f0000, 0x000f0000, v7,     v7,     v7	@ CPUID scheme: ARMv7, some ARMv6
	row	0x00000000, 0x00000000, none,   none,   none	@ anything else

/*
 * Turns the MMU and the data cache off; the instruction cache stays as it is. Nothing is written
 * back: clean first. Preserves r4-r8, r10, r11 and sp.
 */
routine disable_caches
	mov	r3, #SLOT_DISABLE
	b	dispatch_cache_routine

/* ARM940T and ARM946E-S. */
routine mpu_v4_disable_caches
	turn_off (SCTLR_M | SCTLR_C | SCTLR_W)
	write_cp15	r0, DATA_BARRIER
	write_cp15	r0, INVALIDATE_DCACHE
	write_cp15	r0, INVALIDATE_ICACHE
	return

/* ARM740T. */
routine mpu_v3_disable_caches
	turn_off (SCTLR_M | SCTLR_C | SCTLR_W)
	write_cp15	r0, INVALIDATE_V3_CACHE
	return

/* ARMv4 to ARMv6 with an MMU. */
routine v4_disable_caches
	turn_off (SCTLR_M | SCTLR_C | SCTLR_W)
	write_cp15	r0, INVALIDATE_BOTH_CACHES
	write_cp15	r0, INVALIDATE_TLB
	return

/* Processors that identify by the CPUID scheme. */
routine v7_disable_caches
	turn_off (SCTLR_M | SCTLR_C)
	write_cp15	r0, INVALIDATE_TLB
	write_cp15	r0, INVALIDATE_PREDICTOR
	write_cp15	r0, DATA_BARRIER
	write_cp15	r0, INSTRUCTION_BARRIER
	return

/*
 * Writes the range [r0, r1) back to memory and discards stale instructions, so that it can be
 * run. With CACHES_OFF in r4 the data cache is left alone. Preserves r4-r8 and sp.
 * The families' routines get the range as [r0, r11), and r10 = 0.
 */
routine clean_invalidate_caches
	mov	r11, r1
	mov	r10, #0
	mov	r3, #SLOT_CLEAN
	b	dispatch_cache_routine

/* Flushes each of the 64 entries of each of the 8 segments. */
routine mpu_v4_clean_invalidate
	return_if_caches_off
	mov	r1, #(7 * ENTRY_SEGMENT)
1:	orr	r2, r1, #(63 * ENTRY_INDEX)
2:	write_cp15	r2, FLUSH_DCACHE_ENTRY
	subs	r2, r2, #ENTRY_INDEX
	bhs	2b
	subs	r1, r1, #ENTRY_SEGMENT
	bhs	1b
	write_cp15	r10, INVALIDATE_ICACHE
	write_cp15	r10, DATA_BARRIER
	return

/* Faraday FA526: one operation flushes the whole data cache. */
routine fa526_clean_invalidate
	return_if_caches_off
	write_cp15	r10, FLUSH_DCACHE
	write_cp15	r10, INVALIDATE_ICACHE
	write_cp15	r10, DATA_BARRIER
	return

/* ARMv6: the instruction side is done even while the caches are off. */
routine v6_clean_invalidate
	tst	r4, #CACHES_OFF
	write_cp15	r10, FLUSH_DCACHE, eq
	write_cp15	r10, INVALIDATE_ICACHE
	write_cp15	r10, FLUSH_UNIFIED_CACHE, eq
	write_cp15	r10, DATA_BARRIER
	return

/* Flushes the whole cache where one operation can, and otherwise the lines of the range. */
routine v7_clean_invalidate
	enable_cp15_barriers
	tst	r4, #CACHES_OFF
	bne	2f
	read_cp15	r1, ID_MMFR1
	tst	r1, #ID_MMFR1_WHOLE_CACHE
	write_cp15	r10, FLUSH_DCACHE, ne
	bne	2f

	read_cp15	r1, CTR
	mov	r1, r1, lsr #CTR_MIN_LINE_SHIFT
	and	r1, r1, #0xf
	mov	r2, #4
	mov	r2, r2, lsl r1				@ r2 = bytes in a line
	sub	r1, r2, #1
	bic	r0, r0, r1				@ r0 = the first line
	sub	r11, r11, #1
	bic	r11, r11, r1				@ r11 = the last, as the end may be 2^32
	cmp	r0, r11
	bhi	2f
1:	write_cp15	r0, FLUSH_DCACHE_LINE
	cmp	r0, r11
	add	r0, r0, r2
	bne	1b

2:	write_cp15	r10, DATA_BARRIER
	write_cp15	r10, INVALIDATE_ICACHE
	write_cp15	r10, DATA_BARRIER
	write_cp15	r10, INSTRUCTION_BARRIER
	return

/* Flushes until the processor reports its data cache clean. */
routine v5tej_clean_invalidate
	return_if_caches_off
1:	read_cp15	APSR_nzcv, TEST_AND_FLUSH_DCACHE	@ sets Z once nothing is dirty
	bne	1b
	write_cp15	r10, INVALIDATE_ICACHE
	write_cp15	r10, DATA_BARRIER
	return

/* No operation cleans these caches, so push every line out by reading twice the cache's size. */
routine v4_clean_invalidate
	return_if_caches_off
	mov	r2, #0x10000				@ r2 = bytes to read
	mov	r11, #32				@ r11 = bytes in a line
	read_cp15	r3, CTR
	cmp	r3, r9					@ without a CTR, this read gives MIDR
	beq	1f
	mov	r1, r3, lsr #CTR_SIZE_SHIFT
	and	r1, r1, #7
	mov	r2, #1024
	mov	r2, r2, lsl r1
	tst	r3, #CTR_HALF_MORE
	addne	r2, r2, r2, lsr #1
	mov	r1, r3, lsr #CTR_LINE_SHIFT
	and	r1, r1, #3
	mov	r11, #8
	mov	r11, r11, lsl r1

1:	bic	r1, pc, #63				@ memory that is known to exist
2:	ldr	r3, [r1], r11
	subs	r2, r2, r11
	bne	2b
	write_cp15	r10, INVALIDATE_ICACHE
	write_cp15	r10, INVALIDATE_DCACHE
	write_cp15	r10, DATA_BARRIER
	return

/* This cache writes through, so there is nothing to clean. */
routine v3_clean_invalidate
	return_if_caches_off
	write_cp15	r10, INVALIDATE_V3_CACHE
	return

	.global	cache_code_end
cache_code_end:
