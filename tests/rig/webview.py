"""A WebView2 runtime for a machine, in which the test plays the page.

with WebViewRuntime(machine) as runtime:
    ...start the program...
    page = runtime.page()
    assert page.call("app_version")["version"]
"""

import contextlib
import itertools
import json
import queue
import shutil
import socket
import struct
import threading

from rig.paths import STANDINS, windows_path
from rig.wait import PATIENCE, wait_until

KEY = r"HKLM\Software\Wow6432Node\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"


class Page:
    """One view. `view` holds the last that the program said of each of: version, folder, visible, size, focus,
    background, devtools, menus, zoom, script, url, html, closed. `texts` is all that it has posted to the page.

    The steps named in `held`, of "environment", "controller" and "load", wait for the test to call the method of
    that name.
    """

    def __init__(self, connection, held):
        self.view = {}
        self.texts = []
        self._connection = connection
        self._held = held
        self._taken = set()
        self._ids = itertools.count(1)
        threading.Thread(target=self._serve, daemon=True).start()

    def _tell(self, verb, argument):
        text = f"{verb} {argument}".encode("utf-16-le")
        self._connection.sendall(struct.pack("<I", len(text)) + text)

    def _serve(self):
        with contextlib.suppress(OSError), self._connection, self._connection.makefile("rb") as records:
            while size := records.read(4):
                verb, argument = records.read(*struct.unpack("<I", size)).decode("utf-16-le").split(" ", 1)
                if verb == "post":
                    self.texts.append(argument)
                    continue
                self.view[verb] = argument
                step = "load" if verb in ("url", "html") else verb
                if step in {"environment", "controller", "load"} - self._held:
                    getattr(self, step)()

    def environment(self, success=True):
        wait_until(lambda: "environment" in self.view, "the request for an environment")
        self._tell("environment", int(success))

    def controller(self, success=True):
        wait_until(lambda: "controller" in self.view, "the request for a controller")
        self._tell("controller", int(success))

    def load(self):
        """A new document, in which the bridge's script announces itself."""
        wait_until(lambda: "postMessage('R')" in self.view.get("script", ""), "the bridge's script")
        self.post("R")
        self.view["loaded"] = "1"

    def follow(self, address):
        """The page goes elsewhere by itself."""
        self._tell("address", address)
        self.load()

    def post(self, message):
        """window.chrome.webview.postMessage"""
        self._tell("message", message)

    def send(self, text):
        """TSQ_NativeSendText"""
        self.post("T" + text)

    def settle(self):
        """Waits until the program has taken everything sent so far, and its direct answers have arrived."""
        mark = str(next(self._ids))
        self._tell("echo", mark)
        self.wait_for(echo=mark)

    def wait_for(self, **wanted):
        wait_until(lambda: wanted.items() <= self.view.items(), f"a web view with {wanted}")

    def expect(self, name, where=lambda value: True, timeout=PATIENCE):
        """Takes the first text "NAME;JSON" not yet taken whose value `where` accepts, and returns the value."""

        def find():
            for index, text in enumerate(list(self.texts)):
                head, _, body = text.partition(";")
                if head == name and index not in self._taken and where(value := json.loads(body)):
                    self._taken.add(index)
                    return [value]

        return wait_until(find, f"the text {name}", timeout)[0]

    def request(self, function, data=None):
        """Calls one of the application's bridge functions, and returns the name under which its reply will come."""
        self.wait_for(loaded="1")
        id = f"request-{next(self._ids)}"
        self.send(json.dumps({"id": id, "type": function} | ({} if data is None else {"data": data})))
        return id

    def call(self, function, data=None):
        return self.expect(self.request(function, data))


class WebViewRuntime:
    """Installed, where the real one would be found, until it is closed."""

    def __init__(self, machine, held=()):
        self.machine = machine
        self._held = set(held)
        self._pages = queue.Queue()
        self._listener = socket.create_server(("127.0.0.1", 0))
        threading.Thread(target=self._accept, daemon=True).start()

        folder = machine.drive_c / "webview2"
        libraries = folder / "EBWebView/x64"
        shutil.rmtree(folder, ignore_errors=True)
        libraries.mkdir(parents=True)
        shutil.copy(STANDINS / "webview2.dll", libraries / "EmbeddedBrowserWebView.dll")
        (libraries / "port").write_text(str(self._listener.getsockname()[1]))
        machine.run("reg", "add", KEY, "/f", "/v", "EBWebView", "/d", windows_path(folder))

    def _accept(self):
        with contextlib.suppress(OSError):
            while True:
                self._pages.put(Page(self._listener.accept()[0], self._held))

    def page(self, timeout=PATIENCE):
        """The next view that a program creates."""
        return self._pages.get(timeout=timeout)

    def close(self):
        self._listener.shutdown(socket.SHUT_RDWR)
        self._listener.close()
        self.machine.run("reg", "delete", KEY, "/f")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()
