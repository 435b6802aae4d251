#!/usr/bin/env bash
# Usage: check-inputs.sh KERNEL BSS_SIZE OUT
# Says in one line why no image can be made from these, or prints BSS_SIZE as a decimal number.
set -euo pipefail
kernel=$1 bss_text=$2 out=$3

limit=$((0x2000000 - 0x5000)) # KERNEL_SIZE_LIMIT in include/layout.h

refuse() {
    echo "error: $*" >&2
    exit 1
}

[[ $kernel ]] || refuse "no kernel given: make image KERNEL=path [BSS_SIZE=bytes] [OUT=path]"
[[ -f $kernel && -r $kernel ]] || refuse "the kernel '$kernel' is missing or not a readable file"
[[ -s $kernel ]] || refuse "the kernel '$kernel' is empty"
[[ $out == *[^/] && (-f $out || ! -e $out) ]] || refuse "OUT '$out' is not a plain file's name"
[[ ! $out -ef $kernel ]] || refuse "OUT '$out' would overwrite the kernel"

if [[ $bss_text =~ ^0[xX]0*([0-9a-fA-F]+)$ ]]; then
    base=16
elif [[ $bss_text =~ ^0*([0-9]+)$ ]]; then
    base=10
else
    refuse "BSS_SIZE '$bss_text' is not a decimal or 0x number"
fi
digits=${BASH_REMATCH[1]}

# More digits than these could wrap the shell's arithmetic.
size=$(wc -c <"$kernel")
if ((${#digits} > 10 || size + $base#$digits > limit)); then
    refuse "the kernel is too large: its $size bytes and BSS_SIZE $bss_text exceed $limit bytes"
fi
echo $(($base#$digits))
