"""The backend on the network. It records what it receives and can be told to answer wrongly or not at all."""

import asyncio
import json
import re
from contextlib import AbstractContextManager, contextmanager
from dataclasses import dataclass

from aiohttp import web

from rig import operator
from rig.backend.api import ENDPOINTS, Call, Refusal, require
from rig.backend.public import avatar
from rig.backend.state import State
from rig.wait import wait_until
from rig.web import WebServer

API_HOSTS = [operator.API_PREFIX + domain for domain in operator.ENVIRONMENTS]
IDENTITY_HEADERS = [f"X-Morvek-{name}" for name in ("OS", "OS-Version", "Platform", "App-Version", "Device-ID")]


@dataclass
class Received:
    host: str
    method: str
    target: str  # Path and query, exactly as sent.
    headers: dict
    body: bytes

    @property
    def json(self):
        return json.loads(self.body) if self.body else None


def reply(status, body):
    if body is None or isinstance(body, bytes):
        return web.Response(status=status, body=body)
    return web.json_response(body, status=status)


class Backend(State, AbstractContextManager):
    """Tests set the scene through the methods of State; `received` lists every request."""

    def __init__(self):
        super().__init__()
        self.received = []
        self._overrides = {}
        self._delayed = None
        application = web.Application(middlewares=[self._front])
        for method, path, function in ENDPOINTS:
            application.router.add_route(method, path, self._handler(function))
        self._server = WebServer(application, *API_HOSTS, operator.PUBLIC_DATA_HOST, operator.AVATAR_HOST)

    def override(self, path, status, body=None):
        """Until restore(), answers requests for `path` (None for all) with this JSON or these bytes.

        With a status of None the connection is cut instead.
        """
        self._overrides[path] = status, body

    def restore(self):
        self._overrides.clear()

    @contextmanager
    def delayed(self, method, *paths):
        """Such requests are received, but dealt with only after the block."""
        self._delayed = method, paths
        try:
            yield
        finally:
            self._delayed = None

    def event(self, name):
        """Waits for a reported event, and returns its data."""
        found = wait_until(lambda: [event for event in self.reports["events"] if event["name"] == name], name)
        return found[0]["data"]

    @web.middleware
    async def _front(self, request, handler):
        host = request.url.host
        # Through a proxy the target comes as a whole URL.
        target = re.sub("^https://[^/]*", "", request.raw_path)
        self.received.append(Received(host, request.method, target, request.headers, await request.read()))
        while self._delayed and self._delayed[0] == request.method and request.path in self._delayed[1]:
            await asyncio.sleep(0.01)
        if override := self._overrides.get(request.path) or self._overrides.get(None):
            status, body = override
            if status is None:
                request.transport.abort()
            return reply(status or 500, body)

        try:
            require(request.headers.get("User-Agent"), 400, "A user agent is required.")
            if host == operator.PUBLIC_DATA_HOST:
                require(request.method == "GET" and request.path in self.public, 404, "No such file.")
                return reply(200, self.public[request.path])
            if host == operator.AVATAR_HOST:
                return reply(200, require(avatar(request.path, self.users), 404, "No such picture."))
            # The provisioning tool has no identity of its own yet.
            identified = all(request.headers.get(name) for name in IDENTITY_HEADERS)
            require(identified or request.path.startswith("/zuzud/"), 400, "The client did not identify itself.")
            return await handler(request)
        except Refusal as refusal:
            return reply(refusal.status, refusal.body)

    def _handler(self, function):
        async def handle(request):
            call = Call(self, request.headers, request.query, await request.read())
            return reply(*function(call, **request.match_info))

        return handle

    def close(self):
        self._server.close()

    def __exit__(self, *_):
        self.close()
