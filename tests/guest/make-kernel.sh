#!/usr/bin/env bash
# Usage: make-kernel.sh PROBE OUT [FILLING [SIZE]]
# Makes a test kernel: the probe, then FILLING, cut or padded to SIZE bytes, with its size and its
# checksum in the two words that the probe checks itself against.
set -euo pipefail
out=$2

put_word() {
    local shift
    for shift in 0 8 16 24; do
        printf '%b' "\\x$(printf %02x $(($2 >> shift & 0xff)))"
    done | dd of="$out" bs=1 seek="$1" conv=notrunc status=none
}

cat -- "$1" "${3:-/dev/null}" >"$out"
[[ -z ${4:-} ]] || truncate --size="$4" "$out"
put_word 4 "$(wc -c <"$out")"
put_word 8 "$(tail -c +13 "$out" | cksum | cut -d ' ' -f 1)"
