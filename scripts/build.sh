#!/usr/bin/env bash
# Usage: build.sh image|run|test
# Installs, fetches and compiles what the command needs: ARM code in build/arm and, for the
# tests, host code in build/host.
set -euo pipefail
cd "$(dirname "$0")/.."

# Several images may be asked for at once; they share one build.
mkdir -p build/tmp
exec 9>build/lock
flock 9

# compile NAME TARGET CMAKE_OPTION...
compile() {
    local dir=build/$1 target=$2
    shift 2
    [[ -f $dir/build.ninja ]] || cmake -S . -B "$dir" -G Ninja --log-level=WARNING "$@"
    ninja -C "$dir" "$target"
}

case $1 in
image) groups=(image) arm_target=image_code ;;
run) groups=(image run) arm_target=all ;;
test) groups=(image run test) arm_target=all ;;
esac

scripts/install-packages.sh "${groups[@]}"
scripts/fetch-sources.sh build/sources
compile arm "$arm_target" --toolchain cmake/arm.cmake
if [[ $1 == test ]]; then
    compile host all -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    ln -sf host/compile_commands.json build/compile_commands.json
fi
