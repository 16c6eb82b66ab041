"""The signaling service. It takes its sessions from a Backend, and publishes the hosts there."""

import asyncio
import json
from contextlib import AbstractContextManager, suppress
from dataclasses import asdict

from aiohttp import WSMsgType, web

from rig import operator
from rig.ice import Creds, IceEndpoint
from rig.qdp import QdpPeer
from rig.wait import wait_until
from rig.web import WebServer, call

QDP, SCTP = 1, 2
FIXED_QUERY = {"version": "1", "build": operator.BUILD, "sdk_version": "393216"}
DATA = {"ver_data": 1, "versions": dict.fromkeys(("p2p", "qdp", "init", "video", "audio", "control"), 1)}
PERMISSIONS = ("gamepad", "keyboard", "mouse")


class Refused(Exception):
    """With the reason for the "close" message."""


def envelope(action, payload):
    return json.dumps({"version": 1, "action": action, "payload": payload})


class Link:
    """One connection to the service. Without a socket it belongs to a test, which speaks through say()."""

    def __init__(self, service, session, role, socket=None):
        self.session, self.role = session, role
        self.sent = []  # What the peer sent, and
        self.delivered = []  # what it was sent, each as (action, payload).
        self._service, self._socket = service, socket
        self._seen = 0

    async def deliver(self, action, payload):
        self.delivered.append((action, payload))
        if self._socket is not None:
            with suppress(ConnectionError):
                await self._socket.send_str(envelope(action, payload))

    def tell(self, action, **payload):
        """Sends the peer any message."""
        call(self.deliver(action, payload))

    def tell_text(self, text):
        call(self._socket.send_str(text))

    def close(self, code=1000):
        call(self._socket.close(code=code))

    def say(self, action, **payload):
        call(self._service.handle(self, envelope(action, payload)))

    def expect(self, action):
        """The payload of the next such message that the peer is sent."""

        def found():
            while self._seen < len(self.delivered):
                self._seen += 1
                if (message := self.delivered[self._seen - 1])[0] == action:
                    return message

        return wait_until(found, action, interval=0.01)[1]

    def payloads(self, action):
        """Of every such message that the peer has sent."""
        return [payload for name, payload in self.sent if name == action]


class Signaling(AbstractContextManager):
    """Set `refusal` to an HTTP status to refuse every upgrade.

    `access_links` maps a link's id to None when it is good, or else to the reason for refusing it.
    """

    def __init__(self, backend):
        self.backend = backend
        self.refusal = None
        self.access_links = {}
        self.upgrades = []  # The query of each request.
        self._links = {}  # By peer id and role.
        application = web.Application()
        application.router.add_get("/", self._serve)
        self._server = WebServer(application, *(operator.SIGNALING_PREFIX + name for name in operator.ENVIRONMENTS))

    def link(self, session, role, other_than=None):
        """Waits until that peer is connected."""

        def found():
            link = self._links.get((session.peer_id, role))
            return link is not other_than and link

        return wait_until(found, f"the {role} to connect")

    def join(self, session, role, socket=None):
        link = self._links[session.peer_id, role] = Link(self, session, role, socket)
        return link

    async def _serve(self, request):
        query = dict(request.query)
        self.upgrades.append(query)
        session, role = self.backend.sessions.get(query.get("session_id")), query.get("role")
        if self.refusal or not FIXED_QUERY.items() <= query.items():
            return web.Response(status=self.refusal or 400)
        if not session or f"ws.{role}" not in session.scopes:
            return web.Response(status=401)
        if session.needs_elevation:
            return web.Response(status=412)

        socket = web.WebSocketResponse(timeout=1)
        await socket.prepare(request)
        link = self.join(session, role, socket)
        try:
            async for message in socket:
                if message.type == WSMsgType.TEXT:
                    await asyncio.shield(self.handle(link, message.data))
        finally:
            if self._links.get((session.peer_id, role)) is link:
                del self._links[session.peer_id, role]
                if role == "host":
                    self.backend.withdraw_host(session)
        return socket

    async def handle(self, link, text):
        try:
            message = json.loads(text)
            action, payload = message["action"], message["payload"]
            link.sent.append((action, payload))
            if message["version"] != 1 or not DATA.items() <= payload.get("data", DATA).items():
                raise Refused("INVALID_MSG")

            if (link.role, action) == ("host", "conn_update"):
                self.backend.publish_host(link.session, payload)
            elif (link.role, action) == ("client", "offer"):
                await self._relay(link, action, payload, self._introduce(link.session.user, payload))
            elif action in ("candex", "answer" if link.role == "host" else "offer_cancel"):
                await self._relay(link, action, payload, {})
            else:
                raise Refused("INVALID_MSG")
        except (ValueError, KeyError, TypeError):
            await link.deliver("close", {"reason": "INVALID_MSG"})
        except Refused as refused:
            await link.deliver("close", {"reason": refused.args[0]})

    def _introduce(self, user, offer):
        """What the host is told about the guest."""
        if not user.confirmed:
            raise Refused("USER_UNCONFIRMED")
        if not (host := self.backend.hosts.get(offer["to"])):
            raise Refused("HOST_NOT_FOUND")
        granted = self.backend.admission(user, host, offer["secret"])
        if offer["access_link_id"]:
            if reason := self.access_links.get(offer["access_link_id"], "ACCESSLINK_INVALID"):
                raise Refused(reason)
            granted = granted or {"gamepad": True}
        if not granted:
            raise Refused("NO_PERMISSION")
        return {
            "is_owner": user is host.session.user,
            "skip_approval": granted.get("skip_approval", False),
            "permissions": {name: granted.get(name, False) for name in PERMISSIONS},
            "user": {"id": user.id, "name": user.name},
        }

    async def _relay(self, link, action, payload, added):
        relayed = {key: payload[key] for key in ("approved", "data") if key in payload}
        relayed |= {"from": link.session.peer_id, "attempt_id": payload["attempt_id"]} | added
        if receiver := self._links.get((payload["to"], "client" if link.role == "host" else "host")):
            await receiver.deliver(f"{action}_relay", relayed)

    def close(self):
        self._server.close()

    def __exit__(self, *_):
        self.close()


def offer(link, host_peer_id, attempt_id, creds, mode=QDP):
    data = DATA | {"creds": asdict(creds), "mode": mode}
    link.say("offer", to=host_peer_id, attempt_id=attempt_id, secret="", access_link_id="", data=data)


def connect_as_guest(link, host_peer_id, attempt_id, approve=lambda: None):
    """Plays a guest up to the open connection. `approve` runs while the offer waits for its answer."""
    endpoint = IceEndpoint()
    offer(link, host_peer_id, attempt_id, endpoint.creds)
    approve()
    creds = Creds(**link.expect("answer_relay")["data"]["creds"])
    link.say("candex", to=host_peer_id, attempt_id=attempt_id, data=DATA | endpoint.candidate)
    return QdpPeer(endpoint.accept(), creds.fingerprint, is_host=False)


def accept_as_host(link):
    """Plays a host from the next offer up to the open connection."""
    relayed, endpoint = link.expect("offer_relay"), IceEndpoint()
    route = {"to": relayed["from"], "attempt_id": relayed["attempt_id"]}
    link.say("answer", **route, approved=True, data=DATA | {"creds": asdict(endpoint.creds)})
    link.say("candex", **route, data=DATA | endpoint.candidate)
    return QdpPeer(endpoint.accept(), endpoint.creds.fingerprint, is_host=True)
