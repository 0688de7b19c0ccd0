#!/usr/bin/env bash
# Checks the Authenticode signature of a program: verify-signature.sh PROGRAM KEY_DIR
# The signature must be there, its certificate chain must verify (against the build's throwaway
# certificate, or the system's authorities for a release signed with ZORVANE_SIGN_PFX), and the
# digest it carries must equal the digest of the file as it is now.
set -uo pipefail
program=$1
keys=$2
ca=()
[ -z "${ZORVANE_SIGN_PFX:-}" ] && ca=(-CAfile "$keys/throwaway.crt")
report=$(osslsigncode verify "${ca[@]}" -in "$program" 2>&1)
status=$?
current=$(sed -n 's/^Current message digest *: *\([0-9A-F]*\).*/\1/p' <<<"$report")
calculated=$(sed -n 's/^Calculated message digest *: *\([0-9A-F]*\).*/\1/p' <<<"$report")
fail() {
    echo "$report" >&2
    echo "verify-signature: $program: $1" >&2
    exit 1
}
[ $status -eq 0 ] || fail "osslsigncode verify failed"
[ -n "$current" ] || fail "no signature"
[ "$current" = "$calculated" ] || fail "the file's digest $calculated is not the signed $current"
grep -q '^Signature verification: ok' <<<"$report" || fail "the signature does not verify"
echo "$program: signed, digest $current"
