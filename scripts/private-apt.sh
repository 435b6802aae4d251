# Sourced by the scripts that download from Debian without touching the system's apt set-up.

# open_archive DIR TYPE SUITE ARCHITECTURE
# Reads the index of one suite (TYPE is deb or deb-src) from the system's mirror into DIR, an
# absolute path. Afterwards private_apt works on that index.
open_archive() {
    local dir=$1 type=$2 suite=$3 architecture=$4 mirror
    # Without --no-release-info apt would name only the mirrors whose index it has read.
    mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Origin: Debian' 'Label: Debian' | sed -n 1p)
    [[ $mirror ]] || mirror=$(apt-get indextargets --no-release-info --format '$(REPO_URI)' \
        'Release: bookworm' | sed -n 1p)
    if [[ -z $mirror ]]; then
        echo "error: apt knows no Debian mirror; see \"Building offline\" in README.md" >&2
        return 1
    fi

    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
    echo "$type [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" \
        >"$dir/sources.list"
    private_apt_options=(
        -o "Dir::Etc::SourceList=$dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o "Dir::State::Lists=$dir/lists" -o Dir::State::status=/dev/null
        -o "Dir::Cache=$dir/cache" -o "APT::Sandbox::User=$(id -un)" -o Acquire::Retries=3
        -o "APT::Architecture=$architecture" -o "APT::Architectures=$architecture")
    private_apt update
}

private_apt() {
    apt-get -qq "${private_apt_options[@]}" "$@" >/dev/null
}
