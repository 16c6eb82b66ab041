"""Authenticode signatures, made by osslsigncode."""

import subprocess

from rig.paths import KEYS


def sign(source, target, signer=KEYS / "release"):
    """`signer` is the path of a certificate and its key, without the .crt and .key."""
    keys = ["-certs", f"{signer}.crt", "-key", f"{signer}.key"]
    command = ["osslsigncode", "sign", "-h", "sha256", *keys, "-in", source, "-out", target]
    subprocess.run(command, check=True, capture_output=True)


def stranger(folder):
    """Makes a signer whose certificate is the release certificate but for its key."""
    for command in [
        ["genrsa", "-out", "stranger.key", "2048"],
        ["x509", "-in", KEYS / "release.crt", "-key", "stranger.key", "-out", "stranger.crt"],
    ]:
        subprocess.run(["openssl", *command], cwd=folder, check=True, capture_output=True)
    return folder / "stranger"
