/* The XZ stream and the size word behind it. link.sh supplies the file. */
	.section .payload, "a"
	.incbin	"payload.bin"
