"""The signer check, on files that osslsigncode signed."""

import shutil

from rig.paths import KEYS, program
from rig.signing import sign, stranger


def test_only_intact_files_with_our_keys_pass(machine, tmp_path):
    probe = program("core/signer_probe")
    shutil.copy(probe, tmp_path / "unsigned.exe")
    for signer in (KEYS / "release", KEYS / "staging", stranger(tmp_path)):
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
