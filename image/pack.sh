#!/usr/bin/env bash
# Usage: pack.sh CODE_DIR KERNEL BSS_SIZE OUT
# Compresses a kernel and joins it to the code that was built in CODE_DIR.
set -euo pipefail
here=$(dirname "$0")
code=$1 kernel=$2 out=$4
bss_size=$("$here/check-inputs.sh" "$kernel" "$3" "$out")
[[ ! -L $out ]] || out=$(realpath -m -- "$out")

work=$(mktemp -d "$code/pack.XXXXXX")
partial=$out.${work##*.}
trap 'rm -rf -- "$work" "$partial"' EXIT

size=$(wc -c <"$kernel")
echo "Compressing $kernel ($size bytes)"
# One thread gives one block without size fields.
XZ_DEFAULTS='' XZ_OPT='' xz --format=xz --check=crc32 --threads=1 \
    --arm --lzma2=dict=128MiB <"$kernel" >"$work/payload.bin"
for shift in 0 8 16 24; do
    printf '%b' "\\x$(printf %02x $((size >> shift & 0xff)))"
done >>"$work/payload.bin"

"$here/link.sh" "$code" "$work" "$bss_size"

# A rename either happens or does not, so OUT is never half written.
mkdir -p -- "$(dirname -- "$out")"
cp -- "$work/image.bin" "$partial"
mv -f -- "$partial" "$out"
echo "Wrote $out ($(wc -c <"$out") bytes)"
