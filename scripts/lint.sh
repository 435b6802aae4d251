#!/usr/bin/env bash
# Usage: lint.sh format | tidy FOLDER
# Checks the C++ sources. `make test` runs this; clang-tidy needs its build.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $1 == format ]]; then
    find efi include lib startup tests \( -name '*.cpp' -o -name '*.h' \) -print0 |
        xargs -0 clang-format --dry-run --Werror
elif [[ $2 == tests/guest ]]; then
    # The host build does not know these programs.
    clang-tidy --quiet tests/guest/*.cpp -- -std=c++20 -funsigned-char -I. \
        -isystem build/sources/libfdt --target=armv7a-none-eabi -ffreestanding -nostdinc++ \
        $(arm-none-eabi-g++ -E -v -x c++ /dev/null 2>&1 | sed -n 's|^ \(/[^ ]*\)$|-isystem \1|p')
else
    find "$2" -name '*.cpp' -print0 | xargs -0 -n 1 -P 3 clang-tidy --quiet -p build/host
fi
