#!/usr/bin/env bash
# Packs the probe kernel and boots the one file both ways. The probe's verdict is the exit status.
set -euo pipefail
dir=build/run
firmware=/usr/share/AAVMF
mkdir -p $dir

tests/guest/make-kernel.sh build/arm/probe.bin $dir/kernel
image/pack.sh build/arm $dir/kernel 0 $dir/selko.img
echo "A RAM disk of one line." >$dir/initrd

# Shows the console from the image's first words on, without the firmware's cursor movements.
boot() {
    timeout 60 qemu-system-arm -nic none -display none -monitor none -serial stdio -semihosting \
        -M virt -cpu cortex-a15 -m 512 -kernel $dir/selko.img "$@" </dev/null >$dir/console 2>&1 &&
        grep -aq 'hand-off: *right' $dir/console || {
        cat -v $dir/console
        echo "error: the hand-off was wrong" >&2
        exit 1
    }
    sed -E 's/\x1b\[[0-9;=?]*[A-Za-z]|\r//g' $dir/console | sed -nE '/EFI stub|probe kernel/,$p'
}

printf '\n=== From a boot loader ===\n'
boot

printf '\n=== From UEFI firmware, with a RAM disk, random numbers, a TPM and a display ===\n'
rm -rf $dir/tpm
mkdir $dir/tpm
swtpm socket --tpm2 --tpmstate dir=$dir/tpm --ctrl type=unixio,path=$dir/tpm/socket --terminate \
    --log file=$dir/tpm/log &
trap 'kill $! 2>/dev/null || true' EXIT
for _ in {1..200}; do [[ -S $dir/tpm/socket ]] || sleep 0.05; done
boot -drive if=pflash,format=raw,readonly=on,file=$firmware/AAVMF32_CODE.fd \
    -drive if=pflash,format=raw,snapshot=on,file=$firmware/AAVMF32_VARS.fd \
    -chardev socket,id=tpm,path=$dir/tpm/socket -tpmdev emulator,id=tpm,chardev=tpm \
    -device tpm-tis-device,tpmdev=tpm -device virtio-rng-pci -device ramfb \
    -initrd $dir/initrd -append "console=ttyAMA0 video=efifb:auto"

printf '\nBoth hand-offs were right.\n'
