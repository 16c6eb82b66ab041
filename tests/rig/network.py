"""A network of the calling process's own, sealed from the outside, so that fixed ports never clash."""

import os
import subprocess
import tempfile

from rig import operator

# This host's address on the sealed network. It is in no private range, so peers meet through STUN.
ADDRESS = "198.51.100.1"
INTERFACE = "rig0"


def _replace(path, text):
    with tempfile.NamedTemporaryFile("w") as file:
        file.write(text)
        file.flush()
        subprocess.run(["mount", "--bind", file.name, path], check=True)


def isolate(share_displays=False):
    """Moves this thread, and all it starts from now on, into a new network where the operator's names are this host.

    X displays are private too, unless share_displays opens them to the programs of the machine outside.
    """
    os.unshare(os.CLONE_NEWNET | os.CLONE_NEWNS)
    commands = f"""
        link set lo up
        link add {INTERFACE} type veth peer name rig1
        address add {ADDRESS}/24 dev {INTERFACE}
        link set rig1 up
        link set {INTERFACE} up
        route add default dev {INTERFACE}
    """
    subprocess.run(["ip", "-batch", "-"], input=commands, text=True, check=True)

    names = [name for key, name in operator.SETTINGS.items() if key.endswith("_HOST")]
    _replace("/etc/hosts", f"127.0.0.1 localhost {os.uname().nodename}\n::1 localhost\n{ADDRESS} {' '.join(names)}\n")
    _replace("/etc/nsswitch.conf", "passwd: files\ngroup: files\nhosts: files\n")

    displays = ["--bind", "/run/outer-displays"] if share_displays else ["-t", "tmpfs", "tmpfs"]
    subprocess.run(["mount", *displays, "/tmp/.X11-unix"], check=True)
    # An X server compiles its keymap into a file named after its display, and other networks use the same numbers.
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/var/lib/xkb"], check=True)
    for variable in ("http_proxy", "https_proxy"):
        os.environ.pop(variable, None)
