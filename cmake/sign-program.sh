#!/usr/bin/env bash
# Signs a Windows program with Authenticode, in place: sign-program.sh PROGRAM KEY_DIR
#
# A release is signed with the company's certificate: ZORVANE_SIGN_PFX names its PKCS#12 file and
# ZORVANE_SIGN_PASSWORD holds the file's password (neither is ever committed); with
# ZORVANE_SIGN_TIMESTAMP set to an RFC 3161 time-stamp server's URL, the signature is time-stamped
# and stays valid after the certificate expires. Without ZORVANE_SIGN_PFX the program is signed
# with a throwaway certificate that this build tree makes for itself in KEY_DIR, so that every build
# signs and every test run checks a signed program.
set -euo pipefail
program=$1
keys=$2
description="Загрузчик прошивки"
signed="$program.signed"
rm -f "$signed"
# A program that could not be signed is removed, so that the next build links and signs it again
# rather than taking the unsigned file as up to date.
trap 'rm -f "$program" "$signed"' ERR

if [ -n "${ZORVANE_SIGN_PFX:-}" ]; then
    timestamp=()
    [ -n "${ZORVANE_SIGN_TIMESTAMP:-}" ] && timestamp=(-ts "$ZORVANE_SIGN_TIMESTAMP")
    # The password goes through a pipe, not the command line, where other users could read it.
    printf '%s' "${ZORVANE_SIGN_PASSWORD:-}" |
        osslsigncode sign -pkcs12 "$ZORVANE_SIGN_PFX" -readpass - -h sha256 -n "$description" \
            "${timestamp[@]}" -in "$program" -out "$signed" >/dev/null
else
    mkdir -p "$keys"
    (
        flock 9
        if [ ! -s "$keys/throwaway.crt" ]; then
            openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
                -subj "/CN=Zorvane test build (throwaway)/O=Tessaly" \
                -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
                -keyout "$keys/throwaway.key" -out "$keys/throwaway.crt.new" 2>/dev/null
            mv "$keys/throwaway.crt.new" "$keys/throwaway.crt"
        fi
    ) 9>"$keys/.lock"
    osslsigncode sign -certs "$keys/throwaway.crt" -key "$keys/throwaway.key" -h sha256 -n "$description" \
        -in "$program" -out "$signed" >/dev/null
fi
mv -f "$signed" "$program"
