/* Each routine returns one register in r0, and changes nothing else. */
#include "include/arm.inc"

	.text

routine read_cpsr
	mrs	r0, cpsr
	return

routine read_sctlr
	read_cp15	r0, SCTLR
	return

routine read_hsctlr
	read_cp15	r0, HSCTLR
	return

routine read_id_mmfr0
	read_cp15	r0, ID_MMFR0
	return
