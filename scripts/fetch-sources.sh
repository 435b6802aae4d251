#!/usr/bin/env bash
# Usage: fetch-sources.sh DIR
# Unpacks the pinned sources of libfdt and XZ Embedded into DIR/libfdt and DIR/xz. The tarballs
# come from the folder $TARBALLS when that is set, and from Debian 13's source packages otherwise.
set -euo pipefail
source "$(dirname "$0")/private-apt.sh"

dir=$(realpath -m "$1")
tarballs=${TARBALLS:-$dir/tarballs}

download() {
    [[ -v private_apt_options ]] || open_archive "$dir/apt" deb-src trixie all
    mkdir -p "$tarballs"
    (cd "$tarballs" && private_apt source --only-source --tar-only "$1")
}

# provide NAME PACKAGE TARBALL SHA256 MEMBERS
provide() {
    local name=$1 package=$2 tarball=$tarballs/$3 hash=$4 members=$5
    [[ -f $dir/$name/$hash ]] && return

    if [[ -z ${TARBALLS:-} ]]; then
        echo "Fetching the source of $name from Debian's $package"
        rm -f "$tarball" # An interrupted download may have left a part of it.
        download "$package"
    fi
    if ! sha256sum --check --status <<<"$hash  $tarball" 2>/dev/null; then
        echo "error: $tarball is missing or does not have the SHA-256 $hash" >&2
        exit 1
    fi
    rm -rf "${dir:?}/$name"
    mkdir -p "$dir/$name"
    tar -xf "$tarball" -C "$dir/$name" --touch --no-same-owner --transform 's|.*/||' \
        --wildcards "$members"
    touch "$dir/$name/$hash"
}

provide libfdt device-tree-compiler device-tree-compiler_1.7.2.orig.tar.xz \
    92d8ca769805ae1f176204230438fe52808f4e1c7944053c9eec0e649b237539 '*/libfdt/*.[ch]'
provide xz busybox busybox_1.37.0.orig.tar.bz2 \
    3311dff32e746499f4df0d5df04d7eb396382d7e108bb9250e7b519b837043a4 \
    '*/archival/libarchive/unxz/*.[ch]'
