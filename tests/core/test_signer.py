"""The signer check, on files that osslsigncode signed."""

import shutil
import subprocess

from rig.paths import KEYS, program
from rig.signing import sign


def test_only_intact_files_with_our_keys_pass(machine, tmp_path):
    def tool(*command):
        subprocess.run(command, cwd=tmp_path, check=True, capture_output=True)

    probe = program("core/signer_probe")
    shutil.copy(probe, tmp_path / "unsigned.exe")
    # The same certificate but for its key.
    tool("openssl", "genrsa", "-out", "stranger.key", "2048")
    tool("openssl", "x509", "-in", KEYS / "release.crt", "-key", "stranger.key", "-out", "stranger.crt")
    for signer in (KEYS / "release", KEYS / "staging", tmp_path / "stranger"):
        sign(probe, tmp_path / f"{signer.name}.exe", signer)

    tampered = bytearray((tmp_path / "release.exe").read_bytes())
    tampered[0x1000] ^= 1
    (tmp_path / "tampered.exe").write_bytes(tampered)

    expected = [
        "release.exe 1 1",
        "staging.exe 0 1",
        "stranger.exe 0 0",
        "tampered.exe 0 0",
        "unsigned.exe 0 0",
        "missing.exe 0 0",
    ]
    assert machine.run(probe, *(line.split()[0] for line in expected), cwd=tmp_path).splitlines() == expected
