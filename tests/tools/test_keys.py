"""The signing keys of the cache: an operator's own are kept, and only what is missing is made."""

import subprocess

from rig.paths import CHECKOUT


def make_missing_keys(folder):
    script = f"""
        say() {{ echo "dev: $*" >&2; }}
        fail() {{ say "$@"; exit 1; }}
        source {CHECKOUT}/tools/workshop/keys.sh
        MORVEK_KEYS={folder} make_missing_keys
    """
    return subprocess.run(["bash", "-euc", script], capture_output=True, text=True)


def contents(folder):
    return {path.name: path.read_bytes() for path in folder.iterdir()}


def test_an_operators_release_keys_are_kept_and_only_what_is_missing_is_made(tmp_path):
    own = {name: b"the operator's" for name in ("release.key", "release.crt", "release.pub")}
    for name, content in own.items():
        (tmp_path / name).write_bytes(content)

    made = make_missing_keys(tmp_path)
    assert made.returncode == 0, made.stderr
    assert made.stderr.splitlines() == ["dev: making throw-away staging keys in keys/ of the cache"]
    assert contents(tmp_path).items() >= own.items()
    assert {"staging.key", "staging.crt", "staging.pub", "ca.key", "ca.crt", "devkey"} <= contents(tmp_path).keys()

    # Again, as after a new root or a changed recipe: nothing is made anew.
    before = contents(tmp_path)
    again = make_missing_keys(tmp_path)
    assert (again.returncode, again.stderr) == (0, "") and contents(tmp_path) == before

    # A kind that is only partly there is the operator's to mend, and is not replaced.
    (tmp_path / "release.pub").unlink()
    broken = make_missing_keys(tmp_path)
    assert broken.returncode != 0 and "keys/release.pub is missing from the cache" in broken.stderr
    assert (tmp_path / "release.key").read_bytes() == own["release.key"]
