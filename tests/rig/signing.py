"""Authenticode signatures, made by osslsigncode."""

import subprocess

from rig.paths import KEYS


def sign(source, target, signer=KEYS / "release"):
    """`signer` is the path of a certificate and its key, without the .crt and .key."""
    keys = ["-certs", f"{signer}.crt", "-key", f"{signer}.key"]
    command = ["osslsigncode", "sign", "-h", "sha256", *keys, "-in", source, "-out", target]
    subprocess.run(command, check=True, capture_output=True)
