#!/usr/bin/env bash
# Usage: run.sh NAME LIBFUZZER_OPTION...
# Runs one fuzzer from fresh seeds, after `make test` has built it. Findings stay in build/fuzz/NAME.
set -euo pipefail
root=$(realpath "$(dirname "$0")/../..")
name=$1
shift
mkdir -p "$root/build/fuzz/$name"
cd "$root/build/fuzz/$name"
rm -rf corpus
mkdir corpus

utf16() { iconv -f UTF-8 -t UTF-16LE; }

case $name in
load_options)
    utf16 >corpus/options <<<'quiet "a b"="é😀" efi=debug,novamap video=efifb:mode=0x1,8x6-rgb,auto --'
    utf16 >corpus/files <<<'1,2-4k dtb=/a initrd=Disk2/a initrd=b/c initrd=a dtb=missing'
    printf 'long %.0s' {1..210} | utf16 >corpus/long
    ;;
ram_start | tree_file)
    for version in 2 16 17; do
        dtc -q -O dtb -V $version -o corpus/version$version "$root/tests/fuzz/seed.dts"
    done
    ;;
payload)
    for check in crc32 none; do
        head -c 1024 "$root/build/arm/probe.bin" | xz -T1 --check=$check --arm --lzma2 >corpus/$check
        printf '\x00\x04\x00\x00' >>corpus/$check
    done
    ;;
esac

exec "$root/build/host/tests/fuzz_$name" corpus -max_len=4096 -timeout=20 -print_final_stats=1 "$@"
