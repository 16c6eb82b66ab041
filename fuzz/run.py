"""run.py [SECONDS] [NAME...]: runs the fuzzers side by side. What they learn stays in build/fuzz for the next run."""

import json
import re
import struct
import subprocess
import sys
from pathlib import Path

FOLDER = Path("build/fuzz")


def text(**members):
    return json.dumps(members).encode()


def control(kind, payload=b"", b=0, c=0):
    return struct.pack(">IIIB", len(payload), b, c, kind) + payload


def qdp(flags, sequence, payload):
    return struct.pack(">HBBBI", 7 + len(payload), 1, flags, 0, sequence) + payload


def relay(action, **data):
    envelope = {"from": "peer", "attempt_id": "attempt", "approved": True, "user": {"id": 1, "name": "a"}}
    return text(version=1, action=action, payload=envelope | {"permissions": PERMISSIONS, "data": data})


PERMISSIONS = dict(gamepad=True, keyboard=True, mouse=False)
CREDS = dict(ice_ufrag="u", ice_pwd="p", fingerprint="00")

# The corpus: a few well-formed inputs for each fuzzer to start from.
SEEDS = {
    "controller": [b"\0\x40\1\x26\x21" + bytes(13) + b"\x10" + bytes(23) + b"\1\x0c\x30" + bytes(11)],
    "json": [text(a=[1, -2.5e3, True, None, {"b": "\U0001f600\n"}]), b"[[[[]]]]"],
    "settings": [
        b"morvek://peer_id=abc:host_secret=s&client_resolution_x_1=1920;ws_host=x # note",
        text(encoder_bitrate={"value": 5, "default": 7, "min": 1, "max": 9}, host_name="a"),
        b"054c,05c4 a:b1 x:a0+ y:h6.1 ",
    ],
    "stun": [
        bytes.fromhex("0101000c2112a442" + "00" * 12 + "002000080001a147e112a643") + tail for tail in (b"", bytes(32))
    ],
    "qdp": [qdp(0x21, 0, b"\0\0\0\2hi") + qdp(0x01, 2, bytes(9)) + qdp(0x12, 3, struct.pack(">5I", 1, 0, 0, 0, 0))],
    "control": [
        control(17, b"hello\0", b=7),
        control(11, text(_version=1, _max_w=1920, _max_h=1080, _flags=0) + b"\0"),
        control(25, json.dumps([dict(id=1, userID=2, name="a", perms=PERMISSIONS, metrics=[{}])]).encode() + b"\0"),
        control(9) + struct.pack(">3xI7H", 4, 1, 1, 0, 0, 0, 0, 2) + b"\x89PNG",
        control(23) + bytes(15),
        control(32, bytes(1932), c=0x056A0357),
    ],
    "signaling": [
        relay("offer_relay", creds=CREDS, mode=1),
        relay("answer_relay", creds=CREDS),
        relay("candex_relay", ip="10.0.0.1", port=1, lan=True, from_stun=False, sync=False),
        text(version=1, action="close", payload={"reason": "shutdown"}),
    ],
    "service_request": [
        request.encode("utf-16-le") for request in ("START\na\nb c\nd\nE=f\0\0", "UPDATE\na\nb\0", "SAS\0", "STOP")
    ],
    "bitstream": [
        bytes.fromhex("000000016742c01fda0140000000000168ce3c8000000165888400"),
        bytes.fromhex("0000000140010c01ffff00000001420101016000000300900000030000030078a003c08010e5000000014401c172"),
    ],
}


def start(name, seconds):
    corpus = FOLDER / "corpus" / name
    corpus.mkdir(parents=True, exist_ok=True)
    for number, seed in enumerate(SEEDS[name]):
        (corpus / f"seed-{number}").write_bytes(seed)
    options = [f"-max_total_time={seconds}", "-timeout=20", f"-artifact_prefix={FOLDER}/{name}-"]
    with open(FOLDER / f"{name}.log", "w") as log:
        return subprocess.Popen([FOLDER / f"{name}_fuzz", *options, corpus], stdout=log, stderr=log)


def main(arguments):
    seconds = int(arguments.pop(0)) if arguments and arguments[0].isdigit() else 60
    failed = False
    for name, process in [(name, start(name, seconds)) for name in arguments or SEEDS]:
        passed = process.wait() == 0
        log = (FOLDER / f"{name}.log").read_text(errors="replace")
        if passed:
            runs, edges = re.search(r"#(\d+)\s+DONE\s+cov: (\d+)", log).groups()
            print(f"{name:12} {int(runs):>11,} inputs, {edges} edges, no fault")
        else:
            print(f"{name} found a fault:", *log.splitlines()[-40:], sep="\n")
        failed |= not passed
    return failed


sys.exit(main(sys.argv[1:]))
