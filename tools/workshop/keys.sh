# The signing keys in the cache: what ./dev signs with, and what the programs it builds accept. Needs say and fail.

# A throw-away signing key for each trust mode, and the CA of the rig's servers, each only where the cache has none:
# keys that are there, an operator's own among them, are never made again.
make_missing_keys() {
    cd "$MORVEK_KEYS"
    local name request=(openssl req -x509 -newkey rsa:2048 -noenc -days 3650)
    for name in release staging; do
        [ ! -e $name.key ] && [ ! -e $name.crt ] && [ ! -e $name.pub ] || continue
        say "making throw-away $name keys in keys/ of the cache"
        "${request[@]}" -keyout $name.key -out $name.crt -subj "/CN=Morvek development $name" \
            -addext basicConstraints=CA:false -addext extendedKeyUsage=codeSigning 2>/dev/null
        openssl rsa -in $name.key -RSAPublicKey_out -outform DER 2>/dev/null | base64 -w 0 >$name.pub
    done
    [ -e ca.key ] || "${request[@]}" -keyout ca.key -out ca.crt -subj "/CN=Morvek test CA" \
        -addext keyUsage=critical,keyCertSign 2>/dev/null
    [ -e devkey ] || openssl rand -hex -out devkey 32
    for name in release.key release.crt release.pub staging.pub; do
        [ -e $name ] || fail "keys/$name is missing from the cache: put it back, or remove all of its kind to get throw-away ones"
    done
}
