#!/usr/bin/env bash
# Usage: link.sh CODE_DIR WORK_DIR BSS_SIZE
# Links WORK_DIR/payload.bin into WORK_DIR/image.elf and the flat WORK_DIR/image.bin.
set -euo pipefail
here=$(realpath "$(dirname "$0")")
code=$(realpath "$1")
bss_size=$3
cd "$2"

# --fix-v4bx turns libgcc's "bx", which ARMv4 lacks, into "mov pc".
arm-none-eabi-gcc -marm -march=armv4 -nostdlib -T "$code/image.ld" -o image.elf \
    -Wl,--fix-v4bx,--gc-sections,--emit-relocs,--orphan-handling=error \
    -Wl,--fatal-warnings,--no-warn-rwx-segments,--defsym=kernel_bss_size="$bss_size" \
    "$here/payload.S" -L "$code" \
    -Wl,--whole-archive -lheaders -lstartup -lefi -lstrings -Wl,--no-whole-archive -lfdt -lxz -lgcc

# Nothing relocates the image, so only four records may hold link addresses.
arm-none-eabi-readelf --wide --symbols image.elf >symbols.txt
arm-none-eabi-readelf --wide --relocs image.elf >relocations.txt
awk -f "$here/check-relocations.awk" symbols.txt relocations.txt >&2

arm-none-eabi-objcopy -O binary image.elf image.bin
