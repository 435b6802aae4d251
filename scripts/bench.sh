#!/usr/bin/env bash
# Usage: bench.sh [FILLING]
# Counts the instructions from the image's first to the kernel's, on an emulated Cortex-A15.
# The kernel is the probe followed by FILLING, or by a large library's A32 code.
set -euo pipefail
source "$(dirname "$0")/private-apt.sh"
dir=$PWD/build/bench
filling=${1:-} size=
mkdir -p "$dir"

if [[ -z $filling ]]; then
    filling=$dir/llvm.text size=25789624
    if [[ ! -f $filling ]]; then
        echo "Fetching Debian's libllvm14:armel, for its machine code"
        open_archive "$dir/apt" deb bookworm armel
        (cd "$dir/apt" && rm -f ./*.deb && private_apt download libllvm14:armel)
        dpkg-deb --fsys-tarfile "$dir"/apt/libllvm14_*.deb |
            tar -xO ./usr/lib/arm-linux-gnueabi/libLLVM-14.so.1 >"$dir/llvm.so"
        arm-none-eabi-objcopy -O binary --only-section=.text "$dir/llvm.so" "$filling.new"
        mv "$filling.new" "$filling"
    fi
fi

tests/guest/make-kernel.sh build/arm/probe.bin "$dir/kernel" "$filling" "$size"
image/pack.sh build/arm "$dir/kernel" 0 "$dir/selko.img"

echo "Booting it"
if ! timeout 300 qemu-system-arm -nic none -display none -monitor none -serial none -semihosting \
    -M virt -cpu cortex-a15 -m 512 -icount shift=0,sleep=off -kernel "$dir/selko.img" \
    >"$dir/report" 2>&1; then
    cat "$dir/report"
    echo "error: the kernel was not entered correctly" >&2
    exit 1
fi

# With that -icount the timer ticks once in 16 instructions.
instructions=$(($(awk '/timer ticks:/ { print $NF }' "$dir/report") * 16))
size=$(wc -c <"$dir/kernel")
stream_header='\xfd7zXZ\x00\x00\x01\x69\x22\xde\x36'
payload=$(LC_ALL=C grep -obUaP -m 1 "$stream_header" "$dir/selko.img" | cut -d : -f 1)

printf '\n%-30s %d\n' "kernel bytes" "$size"
printf '%-30s %d\n' "image bytes" "$(wc -c <"$dir/selko.img")" \
    "bytes before the payload" "$payload" "instructions" "$instructions"
printf '%-30s %d.%02d\n' "instructions per kernel byte" \
    $((instructions / size)) $((instructions * 100 / size % 100))
