# The part of ./dev that runs on the machine itself: making the Debian 13 root and entering it.

say() { echo "dev: $*" >&2; }
fail() { say "$@" && exit 1; }

# The Debian mirror that this machine's own package manager uses.
mirror() {
    apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' |
        awk -v release="$(. /etc/os-release && echo "$VERSION_CODENAME")" '$2 == release && !seen++ { print $1 }'
}

bootstrap_root() {
    local root=$1 source=${MORVEK_MIRROR:-$(mirror)}
    [ -n "$source" ] || fail "found no Debian mirror in this machine's apt sources; name one in MORVEK_MIRROR"
    command -v debootstrap >/dev/null || { apt-get update -qq && apt-get install -qq -y debootstrap >/dev/null; }

    say "making a Debian 13 root in $root"
    rm -rf --one-file-system "$root" "${root%/*}"/stamps/{packages,trust}-*
    unshare --mount debootstrap --variant=minbase trixie "$root" "$source" >"$root.log" 2>&1 ||
        fail "debootstrap failed; see $root.log"
    printf '#!/bin/sh\nexit 101\n' | install -m 755 /dev/stdin "$root/usr/sbin/policy-rc.d"
    touch "$root/.bootstrapped"
}

children() { for pid; do cat "/proc/$pid/task/$pid/children" 2>/dev/null || true; done; }

# Runs unshare, which passes no signal on: an interrupt is taken past it and its shell to the command at work.
supervise() {
    setpriv --pdeathsig KILL env --default-signal=INT "$@" <&0 &
    local child=$! status=0
    trap 'kill -INT $(children $(children $child)) 2>/dev/null || true' INT TERM HUP
    while [ -d "/proc/$child" ]; do wait "$child" || true; done
    wait "$child" || status=$?
    exit "$status"
}

# Runs a command inside the root. Its mounts and every process it starts end with it.
enter_root() {
    local cache=${MORVEK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/morvek}
    unshare --mount --pid --fork true 2>/dev/null ||
        fail "entering the build root needs root privileges (mount and process namespaces); try sudo"

    mkdir -p "$cache" /tmp/.X11-unix
    (
        flock 9
        [ -f "$cache/root/.bootstrapped" ] || bootstrap_root "$cache/root"
    ) 9>"$cache/root.lock"

    local environment=(MORVEK_IN_ROOT=1 HOME=/tmp PATH=/usr/sbin:/usr/bin LANG=C.UTF-8) name
    for name in TERM CI DISPLAY http_proxy https_proxy no_proxy "${!MORVEK_@}"; do
        [ -z "${!name:-}" ] || environment+=("$name=${!name}")
    done

    supervise unshare --mount --pid --kill-child bash -euc '
        root=$1/root
        mount -t proc proc "$root/proc"
        mount -t tmpfs tmpfs "$root/tmp"
        attach() { mkdir -p "$root$2" && mount --rbind "$1" "$root$2"; }
        attach /dev /dev
        attach /sys /sys
        attach /tmp/.X11-unix /run/outer-displays
        mkdir -m 1777 "$root/tmp/.X11-unix"
        attach "$1" /cache
        attach "$2" "$2"
        mount --bind /etc/resolv.conf "$root/etc/resolv.conf"
        [ ! -f "$3" ] || cp "$3" "$root/tmp/.Xauthority"
        shift 3
        exec chroot "$root" env -i "$@"
    ' - "$cache" "$checkout" "${XAUTHORITY:-$HOME/.Xauthority}" "${environment[@]}" "$@"
}
