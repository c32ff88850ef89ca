# shellcheck shell=bash
# Shared by the scripts: strict mode, logging, the number of build jobs, package checks, Debian
# source packages, free ports. Source it after setting `script` to the script's name (used in every
# message) and `root` to the repository.

# The first failing command ends the script, in a function or a subshell too (-E), and says where.
set -eEuo pipefail
report_failure() {
    local status=$1 line=$2 command=$3
    echo "$script: line $line of ${BASH_SOURCE[1]#"$root"/}: \`$command\` failed (status $status)" >&2
}
trap 'report_failure $? $LINENO "$BASH_COMMAND"' ERR

# How many compile and test jobs every script runs, and the scripts it starts.
export JOBS=${JOBS:-$(nproc)}
jobs=$JOBS

log() { echo "$script: $*"; }

die() {
    echo "$script: $*" >&2
    exit 1
}

as_root_or_fail() {
    [[ $(id -u) -eq 0 ]] || die "root is needed to $*"
}

# Installs the named Debian packages that are not installed yet (with their recommendations, as
# the tested machines have them).
ensure_packages() {
    local missing=() p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    ((${#missing[@]})) || return 0
    as_root_or_fail "install ${missing[*]}"
    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get -o DPkg::Lock::Timeout=600 update -q
    apt-get -o DPkg::Lock::Timeout=600 install -y -q "${missing[@]}"
}

# A deb-src entry for every deb entry of the machine, so that Debian's sources come from the same
# mirror as its packages.
add_source_entries() {
    local list=/etc/apt/sources.list.d/kestrova-deb-src.sources f
    [[ -e $list || -e ${list%.sources}.list ]] && return 0
    as_root_or_fail "add a deb-src entry for Debian's sources"
    if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
        for f in /etc/apt/sources.list.d/*.sources; do
            cat "$f"
            echo
        done | sed -E 's/^Types:.*/Types: deb-src/' >"$list"
    else
        grep -hE '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            sed -E 's/^deb /deb-src /' >"${list%.sources}.list"
    fi
    apt-get -o DPkg::Lock::Timeout=600 update -q
}

# fetch_debian_source SOURCE INSTALLED_BINARY_PACKAGE DIR: unpacks Debian's source package SOURCE
# into DIR, at the version of the installed binary package when the mirror serves it, else at the
# newest version it does serve (a mirror may lack a security update's sources). Prints the version.
fetch_debian_source() {
    local source=$1 binary=$2 dir=$3 version versions
    add_source_entries
    versions=("$(dpkg-query -W -f='${source:Version}' "$binary" 2>/dev/null || true)")
    mapfile -t -O 1 versions < <(apt-cache showsrc "$source" | sed -n 's/^Version: //p' | sort -ruV)
    mkdir -p "$dir"
    for version in "${versions[@]}"; do
        [[ -n $version ]] || continue
        if (cd "$dir" && apt-get source -q "$source=$version" >&2); then
            echo "$version"
            return 0
        fi
    done
    die "no version of Debian's $source sources could be fetched"
}

# As servers bind: connections of an earlier run waiting out TIME_WAIT do not make a port busy.
port_is_free() {
    python3 -c 'import socket,sys; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("127.0.0.1", int(sys.argv[1])))' "$1" 2>/dev/null
}

# free_port PREFERRED: PREFERRED when it is free, else one the system hands out.
free_port() {
    if port_is_free "$1"; then
        echo "$1"
    else
        python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
    fi
}

# build_local_installer BUILD_DIR ORIGIN LOG TARGET... [-- CMAKE_OPTION...]: a build of the
# installer whose vendor origins are ORIGIN and which trusts the stand-in's test CA (made in
# BUILD_DIR/tls), for demos and benchmarks, with further cache settings after "--". The output goes
# to LOG; on failure its end is shown and the script ends.
build_local_installer() {
    local build=$1 origin=$2 build_log=$3
    shift 3
    local targets=() options=()
    while (($#)) && [[ $1 != -- ]]; do
        targets+=("$1")
        shift
    done
    (($#)) && shift
    options=("$@")
    : >"$build_log"
    if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_BUILD_TESTS=OFF \
        -DKESTROVA_UPDATE_ORIGIN="$origin" -DKESTROVA_EVENT_ORIGIN="$origin" \
        -DKESTROVA_AGREEMENT_ORIGIN="$origin" -DKESTROVA_EXTRA_CA_FILE="$build/tls/ca.pem" \
        "${options[@]}" >>"$build_log" 2>&1 ||
        ! cmake --build "$build" --target "${targets[@]}" --parallel "$jobs" \
            >>"$build_log" 2>&1; then
        tail -n 40 "$build_log" >&2
        die "the build failed (whole log: $build_log)"
    fi
}
