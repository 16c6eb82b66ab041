"""HTTPS servers under their real names, and a CONNECT proxy that leads to them.

    with WebServer(application, operator.API_HOST) as server: ...

A program reaches a server directly when its name resolves in the sealed network, and under any name through a Proxy.
All handlers run on one background loop; a test runs a coroutine there with call().
"""

import asyncio
import contextlib
import datetime
import functools
import ssl
import tempfile
import threading

from aiohttp import web
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec

from rig.network import ADDRESS
from rig.paths import KEYS
from rig.wait import PATIENCE

HTTPS_PORT = 443
TLS_RECORD_HEADER = 5

_ports = {}  # host name -> the loopback port of its server
_doors = {"open": True}  # whether the front door lets a program in without a proxy


@functools.cache
def _loop():
    """Started on first use, so that its thread is born inside the sealed network."""
    loop = asyncio.new_event_loop()
    threading.Thread(target=loop.run_forever, daemon=True).start()
    return loop


def call(coroutine, timeout=PATIENCE):
    """Runs a coroutine on the servers' loop and returns its result."""
    return asyncio.run_coroutine_threadsafe(coroutine, _loop()).result(timeout)


def _tls_context(hosts, trusted):
    key = ec.generate_private_key(ec.SECP256R1())
    subject = x509.Name([x509.NameAttribute(x509.NameOID.COMMON_NAME, hosts[0])])
    issuer, issuer_key = subject, key
    if trusted:
        issuer = x509.load_pem_x509_certificate((KEYS / "ca.crt").read_bytes()).subject
        issuer_key = serialization.load_pem_private_key(
            (KEYS / "ca.key").read_bytes(), None, unsafe_skip_rsa_key_validation=True
        )

    now, day = datetime.datetime.now(datetime.UTC), datetime.timedelta(days=1)
    certificate = (
        x509.CertificateBuilder(issuer, subject, key.public_key(), x509.random_serial_number(), now - day, now + day)
        .add_extension(x509.SubjectAlternativeName(map(x509.DNSName, hosts)), critical=False)
        .add_extension(x509.ExtendedKeyUsage([x509.ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
        .sign(issuer_key, hashes.SHA256())
    )

    pem = serialization.Encoding.PEM
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    with tempfile.NamedTemporaryFile() as file:
        file.write(key.private_bytes(pem, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))
        file.write(certificate.public_bytes(pem))
        file.flush()
        context.load_cert_chain(file.name)
    return context


async def _pipe(reader, writer):
    with contextlib.closing(writer), contextlib.suppress(OSError):
        while data := await reader.read(1 << 16):
            writer.write(data)
            await writer.drain()


async def _tunnel(reader, writer, host, already_read=b""):
    server_reader, server_writer = await asyncio.open_connection("127.0.0.1", _ports[host])
    server_writer.write(already_read)
    await asyncio.gather(_pipe(reader, server_writer), _pipe(server_reader, writer))


async def _route_by_name(reader, writer):
    with contextlib.closing(writer), contextlib.suppress(OSError, EOFError):
        if not _doors["open"]:
            return
        hello = await reader.readexactly(TLS_RECORD_HEADER)
        hello += await reader.readexactly(int.from_bytes(hello[-2:]))
        # The server name extension holds the name in the clear, behind its length.
        if host := next((host for host in _ports if len(host).to_bytes(2) + host.encode() in hello), None):
            await _tunnel(reader, writer, host, hello)


@functools.cache
def _front_door():
    """All names are one address, so its HTTPS port hands each connection to the server that was asked for."""
    return call(asyncio.start_server(_route_by_name, ADDRESS, HTTPS_PORT))


class WebServer(contextlib.AbstractContextManager):
    """Serves an aiohttp application until close(). With trusted=False its certificate is self-signed."""

    def __init__(self, application, *hosts, trusted=True):
        self.hosts = hosts
        self.url = f"https://{hosts[0]}"
        self._runner = web.AppRunner(application, access_log=None, handler_cancellation=True, shutdown_timeout=0.1)
        self.port = call(self._start(_tls_context(hosts, trusted)))
        _ports.update(dict.fromkeys(hosts, self.port))
        _front_door()

    async def _start(self, context):
        await self._runner.setup()
        await web.TCPSite(self._runner, "127.0.0.1", 0, ssl_context=context).start()
        return self._runner.addresses[0][1]

    def close(self):
        call(self._stop())

    async def _stop(self):
        for host in self.hosts:
            if _ports.get(host) == self.port:
                del _ports[host]
        await self._runner.cleanup()

    def __exit__(self, *_):
        self.close()


class Proxy(contextlib.AbstractContextManager):
    """A CONNECT proxy at `address`. `targets` lists each "host:port" that it was asked for."""

    def __init__(self):
        self.targets = []
        self._server = call(asyncio.start_server(self._serve, "127.0.0.1", 0))
        self.host, self.port = self._server.sockets[0].getsockname()
        self.address = f"{self.host}:{self.port}"

    async def _serve(self, reader, writer):
        with contextlib.closing(writer), contextlib.suppress(OSError, EOFError):
            method, target, *_ = (await reader.readuntil(b"\r\n\r\n")).decode().split()
            self.targets.append(target)
            host = target.rpartition(":")[0]
            if method != "CONNECT" or host not in _ports:
                writer.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                return
            writer.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            await _tunnel(reader, writer, host)

    def close(self):
        _loop().call_soon_threadsafe(self._server.close)

    def __exit__(self, *_):
        self.close()


@contextlib.contextmanager
def direct_way_closed():
    """As on a network whose only way out is a proxy: the servers' own addresses take no connection meanwhile."""
    _doors["open"] = False
    try:
        yield
    finally:
        _doors["open"] = True


class ProxyScript(contextlib.AbstractContextManager):
    """Serves a proxy auto-configuration file over plain HTTP at `url`, whose function answers `answer` for any URL.
    `fetched` counts the times it was fetched."""

    def __init__(self, answer):
        self.fetched = 0
        self._body = f'function FindProxyForURL(url, host) {{ return "{answer}"; }}\n'
        application = web.Application()
        application.router.add_get("/proxy.pac", self._serve)
        self._runner = web.AppRunner(application, access_log=None)
        port = call(self._start())
        self.url = f"http://127.0.0.1:{port}/proxy.pac"

    async def _start(self):
        await self._runner.setup()
        await web.TCPSite(self._runner, "127.0.0.1", 0).start()
        return self._runner.addresses[0][1]

    async def _serve(self, _):
        self.fetched += 1
        return web.Response(body=self._body, content_type="application/x-ns-proxy-autoconfig")

    def close(self):
        call(self._runner.cleanup())

    def __exit__(self, *_):
        self.close()
