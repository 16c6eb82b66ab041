# Brings the cache up to date with this working copy, inside the root. Every step leaves a stamp named after
# what went into it, so an interrupted set-up resumes and a changed recipe is run again.

export MORVEK_DEPENDENCIES=/cache/prefix MORVEK_KEYS=/cache/keys
export CCACHE_DIR=/cache/ccache CCACHE_BASEDIR=$checkout CCACHE_NOHASHDIR=1
export PYTHONPATH=$checkout/tests PYTHONPYCACHEPREFIX=/cache/python
export XDG_RUNTIME_DIR=/tmp
export WINEPREFIX=/cache/wine WINEDEBUG=-all WINEDLLOVERRIDES='mscoree=;mshtml=;winemenubuilder.exe='

prefix=$MORVEK_DEPENDENCIES
source tools/workshop/recipes.sh
source tools/workshop/keys.sh

# step NAME INPUT COMMAND...: runs the command once for each INPUT, one working copy at a time.
step() {
    local name=$1 log=/cache/logs/$1.log stamp
    stamp=/cache/stamps/$name-$(cksum <<<"$2" | tr ' ' -)
    shift 2
    [ ! -f "$stamp" ] || return 0
    (
        flock 9
        [ ! -f "$stamp" ] || exit 0
        say "setting up $name"
        set +e
        (set -e && "$@") >"$log" 2>&1 </dev/null 9>&-
        [ $? = 0 ] || { tail -n 30 "$log" >&2 && fail "setting up $name failed; see logs/$name.log in the cache"; }
        touch "$stamp"
    ) 9>"/cache/stamps/$name.lock"
}

install_packages() {
    export DEBIAN_FRONTEND=noninteractive
    dpkg --configure -a
    apt-get update
    apt-get install -y --no-install-recommends -o Acquire::Retries=3 "$@"
    apt-get clean
}

# build_dependency NAME [SHA-256 POOL-PATH]
build_dependency() {
    cd "$(mktemp -d)"
    if [ $# = 3 ]; then
        local file=/cache/downloads/${3##*/}
        if ! sha256sum --check --status <<<"$2 $file"; then
            curl --fail --location --retry 3 --output "$file" "$(mirror)pool/main/$3"
            sha256sum --check <<<"$2 $file"
        fi
        case $file in
        *.deb) dpkg-deb --extract "$file" . ;;
        *) tar --extract --file "$file" --strip-components=1 ;;
        esac
    fi
    "recipe_$1"
    rm -rf "$PWD"
}

# The root trusts the rig's CA, which nothing else does.
trust_test_ca() {
    cp "$MORVEK_KEYS/ca.crt" /usr/local/share/ca-certificates/morvek-test.crt
    update-ca-certificates --fresh
}

# The prefix that build tools run in, and from which the rig copies its machines.
make_wine_prefix() {
    rm -rf "$WINEPREFIX"
    unshare --net xvfb-run bash -ec '
        wineboot --init
        wine reg add "HKCU\Software\Wine\X11 Driver" /v UseXRandR /d N /f
        wine reg add "HKCU\Software\Wine\X11 Driver" /v UseXVidMode /d N /f
        wine reg add "HKCU\Software\Wine\WineDbg" /v ShowCrashDialog /t REG_DWORD /d 0 /f
        wineserver --wait'
    cp /usr/lib/dxvk/wine64/d3d11.dll.so "$WINEPREFIX/drive_c/windows/system32/d3d11.dll"
    cp /usr/lib/dxvk/wine64/dxgi.dll.so "$WINEPREFIX/drive_c/windows/system32/dxgi.dll"
    echo disable >"$WINEPREFIX/.update-timestamp"
}

set_up() {
    local packages name hash path
    mkdir -p /cache/{stamps,logs,downloads,keys} "$prefix/include"

    packages=$(sed 's/#.*//' tools/workshop/packages.txt)
    step packages "$packages" install_packages $packages
    (flock 9 && make_missing_keys) 9>/cache/stamps/keys.lock
    step trust "$(cksum <"$MORVEK_KEYS/ca.crt")" trust_test_ca
    step wine "$(declare -f make_wine_prefix)" make_wine_prefix
    while read -r name hash path; do
        step "$name" "$hash $(declare -f "recipe_$name" cross_cmake)" build_dependency "$name" $hash $path
    done < <(grep -v '^#' tools/workshop/sources.txt && printf '%s\n' vulkan googletest)
}

set_up
