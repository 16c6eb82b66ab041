"""The build server: a tree of files that tests publish, and that can be made to arrive broken."""

import hashlib
import json
from contextlib import AbstractContextManager
from pathlib import Path

from aiohttp import web

from rig import operator
from rig.web import WebServer

PROGRAMS = {"service": "mservice.exe", "loader": "morvekd.exe"}
DRIVERS = {
    "vdd": {"version": "0.41", "url": "drivers/morvek-vdd-0.41.exe"},
    "vud": {"version": "0.2.5.0", "url": "drivers/morvek-vud-0.2.5.0.exe"},
}


def sha256(content):
    return hashlib.sha256(content).hexdigest()


class BuildServer(AbstractContextManager):
    """Serves `files`, bytes by path, and breaks off in the middle of those in `cut`. `requests` lists every path."""

    def __init__(self):
        self.files = {"/data/versions.json": json.dumps(DRIVERS).encode()}
        self.cut = set()
        self.requests = []
        application = web.Application()
        application.router.add_get("/{path:.*}", self._serve)
        self._server = WebServer(application, operator.BUILD_HOST)

    def publish_library(self, name, content, channel="release", **latest):
        """Returns the path of the file. `latest` adds to what the server says of it, or overrules that."""
        path = f"/channel/{channel}/binary/windows/gz/{name}"
        self.files[path] = content
        stated = {"so_name": name, "hash": sha256(content)} | latest
        self.files[f"/channel/{channel}/appdata/windows/latest"] = json.dumps(stated).encode()
        return path

    def publish_program(self, component, content, channel="release"):
        """Returns the path of the file. `component` is one of PROGRAMS."""
        folder = f"/channel/{channel}/{component}/windows"
        path = f"{folder}/{PROGRAMS[component]}"
        self.files[path] = content
        self.files[f"{folder}/hash"] = sha256(content).encode()
        return path

    def publish_tree(self, folder):
        """Serves every file under `folder` by its path there, as a static server would serve what `./dev publish`
        laid out. Returns the paths."""
        tree = {"/" + path.relative_to(folder).as_posix(): path for path in Path(folder).rglob("*") if path.is_file()}
        self.files |= {name: path.read_bytes() for name, path in tree.items()}
        return sorted(tree)

    def publish_page(self, page, channel="release"):
        self.files[f"/webview/{channel}/index.html"] = page.encode()
        self.files[f"/webview/{channel}/hash.txt"] = sha256(page.encode()).encode()

    async def _serve(self, request):
        self.requests.append(request.path)
        if not request.headers.get("User-Agent", "").startswith("morvek/"):
            raise web.HTTPBadRequest(text="The client did not identify itself.")
        if (content := self.files.get(request.path)) is None:
            raise web.HTTPNotFound()

        if request.path in self.cut:
            response = web.StreamResponse(headers={"Content-Length": str(len(content))})
            await response.prepare(request)
            await response.write(content[: len(content) // 2])
            request.transport.abort()
            return response

        response = web.Response(body=content)
        if "/gz/" in request.path:
            response.enable_compression()
        return response

    def close(self):
        self._server.close()

    def __exit__(self, *_):
        self.close()
