"""A headless Chromium, driven over its debugging protocol on a pair of pipes, so that it needs no port.

with Browser(folder) as browser:
    page = browser.page()
    page.evaluate("1 + 1")
"""

import contextlib
import itertools
import json
import os
import queue
import shutil
import signal
import subprocess
import threading

from rig.wait import PATIENCE

# Without the flags of the second line it keeps reaching for servers that this sealed network does not have.
FLAGS = [
    *("--headless=new", "--disable-gpu", "--no-first-run", "--mute-audio"),
    *("--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-quic"),
    *("--disable-background-timer-throttling", "--disable-renderer-backgrounding"),
    "--autoplay-policy=no-user-gesture-required",
    "--remote-debugging-pipe",
]


def executable():
    """The browser on PATH, or the one that MORVEK_CHROMIUM names."""
    found = os.environ.get("MORVEK_CHROMIUM") or shutil.which("chromium")
    assert found, "no chromium on PATH: it comes with the packages of the build root"
    return found


class Page:
    """One tab, on a session of its own."""

    def __init__(self, browser, session):
        self._browser = browser
        self._session = session

    def evaluate(self, expression):
        """The value of the expression, awaited if it is a promise. A script's exception fails the test."""
        reply = self._browser.call(
            "Runtime.evaluate", self._session, expression=expression, awaitPromise=True, returnByValue=True
        )
        assert "exceptionDetails" not in reply, reply["exceptionDetails"]
        return reply["result"].get("value")


class Browser:
    def __init__(self, folder):
        folder.mkdir(parents=True, exist_ok=True)
        commands, self._replies = os.pipe(), os.pipe()
        flags = [*FLAGS, f"--user-data-dir={folder / 'profile'}"]
        # Its own users are not root, and only root needs the sandbox off.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")
        # The protocol is read from descriptor 3 and written to 4.
        wiring = f'exec "$@" 3<&{commands[0]} 4>&{self._replies[1]}'
        with open(folder / "chromium.log", "wb") as log:
            self.process = subprocess.Popen(
                ["bash", "-c", wiring, "-", executable(), *flags, "about:blank"],
                pass_fds=(commands[0], self._replies[1]),
                stdin=subprocess.DEVNULL,
                stdout=log,
                stderr=log,
                start_new_session=True,
            )
        os.close(commands[0])
        os.close(self._replies[1])
        self._out = os.fdopen(commands[1], "wb", buffering=0)
        self._lock = threading.Lock()
        self._ids = itertools.count(1)
        self._waiting = {}
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def call(self, method, session=None, **params):
        """The result of one command; an error fails the test."""
        answer = queue.Queue(1)
        with self._lock:
            number = next(self._ids)
            self._waiting[number] = answer
            message = {"id": number, "method": method, "params": params}
            if session:
                message["sessionId"] = session
            self._out.write(json.dumps(message).encode() + b"\0")
        try:
            reply = answer.get(timeout=PATIENCE)
        except queue.Empty:
            raise TimeoutError(f"the browser did not answer {method}") from None
        assert "error" not in reply, f"{method}: {reply['error']}"
        return reply["result"]

    def page(self, url="about:blank"):
        target = self.call("Target.createTarget", url=url)["targetId"]
        return Page(self, self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"])

    def close(self):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()
        self._out.close()
        self._reader.join(PATIENCE)

    def _read(self):
        with os.fdopen(self._replies[0], "rb") as replies:
            pending = b""
            while chunk := replies.read1(1 << 16):
                *messages, pending = (pending + chunk).split(b"\0")
                for message in map(json.loads, messages):
                    with self._lock:
                        answer = self._waiting.pop(message.get("id"), None)
                    if answer:
                        answer.put(message)
