"""DTLS in both roles, against OpenSSL and against itself. The test carries the datagrams, and loses some."""

import contextlib
import datetime
import itertools

import pytest
from cryptography import x509
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import rsa
from OpenSSL import SSL

from rig.paths import program
from rig.wait import wait_until

OTHER_ROLE = {"client": "server", "server": "client"}
WRONG_FINGERPRINT = "sha-256 " + ":".join(["AB"] * 32)
both_roles = pytest.mark.parametrize("role", OTHER_ROLE)


def fingerprint_of(certificate):
    return "sha-256 " + certificate.fingerprint(hashes.SHA256()).hex(":").upper()


MTU = 1200  # what the probe asks for
IP_AND_UDP_HEADERS = 40 + 8
RECORD_HEADER = 13


def records_in(datagram):
    """The content types of the DTLS records that a datagram holds, or None when they are not whole."""
    types = []
    while datagram:
        if len(datagram) < RECORD_HEADER or len(datagram) < RECORD_HEADER + int.from_bytes(datagram[11:13]):
            return None
        types.append(datagram[0])
        datagram = datagram[RECORD_HEADER + int.from_bytes(datagram[11:13]) :]
    return types


class Ours:
    def __init__(self, machine, role, hooks=()):
        self.process = machine.start(program("platform/dtls_probe"), role, hooks=["schannel", *hooks])
        self.fingerprint = self.process.expect(r"^= (.*)")[1]
        self.state = "pending"
        self.outbox = []
        self.sent = []

    def trust(self, fingerprint):
        self.process.send(fingerprint)

    def _run(self, command, data):
        self.process.send(f"{command} {data.hex()}")
        while (line := self.process.expect(r"^([>=]) (.*)"))[1] == ">":
            self.outbox.append(bytes.fromhex(line[2]))
            self.sent.append(self.outbox[-1])
        return line[2]

    def handshake(self, datagram=b""):
        self.state = self._run("handshake", datagram)

    def _transform(self, command, data):
        result = self._run(command, data)
        return None if result == "failed" else bytes.fromhex(result)

    def encrypt(self, message):
        return self._transform("encrypt", message)

    def decrypt(self, record):
        return self._transform("decrypt", record)


class OpenSsl:
    def __init__(self, role, with_certificate=True):
        key = rsa.generate_private_key(65537, 2048)
        name = x509.Name.from_rfc4514_string("CN=peer")
        now = datetime.datetime.now(datetime.UTC)
        builder = x509.CertificateBuilder(name, name, key.public_key(), 1, now, now + datetime.timedelta(days=1))
        certificate = builder.sign(key, hashes.SHA256())
        self.fingerprint = fingerprint_of(certificate)

        context = SSL.Context(SSL.DTLS_METHOD)
        context.set_verify(SSL.VERIFY_PEER | SSL.VERIFY_FAIL_IF_NO_PEER_CERT, lambda *_: True)
        context.set_options(SSL.OP_NO_QUERY_MTU)
        if with_certificate:
            context.use_certificate(certificate)
            context.use_privatekey(key)
        self.connection = SSL.Connection(context)
        self.connection.set_ciphertext_mtu(1200)
        (self.connection.set_accept_state if role == "server" else self.connection.set_connect_state)()
        self.state = "pending"
        self.outbox = []

    def handshake(self, datagram=b""):
        if datagram:
            self.connection.bio_write(datagram)
        with contextlib.suppress(SSL.WantReadError):
            self.connection.do_handshake()
            self.state = "done"
        with contextlib.suppress(SSL.WantReadError):
            self.outbox.append(self.connection.bio_read(1 << 16))

    def encrypt(self, message):
        self.connection.send(message)
        return self.connection.bio_read(1 << 16)

    def decrypt(self, record):
        self.connection.bio_write(record)
        return self.connection.recv(1 << 16)


def shake_hands(one, other, lose=None):
    """Until both are done or one has failed. `lose` is the number of a datagram that never arrives."""
    numbers = itertools.count()

    def turn():
        for sender, receiver in (one, other), (other, one):
            if sender.state == "pending":
                sender.handshake()
            while sender.outbox:
                datagram = sender.outbox.pop(0)
                if next(numbers) != lose:
                    receiver.handshake(datagram)
        states = {one.state, other.state}
        return states == {"done"} or "failed" in states

    wait_until(turn, "the handshake")


def assert_data_flows(one, other):
    for sender, receiver in (one, other), (other, one):
        for message in b"hello", bytes(range(200)) * 5:
            record = sender.encrypt(message)
            assert message not in record
            assert receiver.decrypt(record) == message


def shaken_hands_with_openssl(machine, role):
    """Our end in `role` and OpenSSL's in the other, each trusting the other, past their handshake."""
    ours, theirs = Ours(machine, role), OpenSsl(OTHER_ROLE[role])
    ours.trust(theirs.fingerprint)
    shake_hands(ours, theirs)
    return ours, theirs


# The system picks the certificate's serial number at random, sign included.
@pytest.mark.filterwarnings("ignore:Parsed a negative serial number")
@both_roles
def test_against_openssl(machine, role):
    ours, theirs = shaken_hands_with_openssl(machine, role)
    assert_data_flows(ours, theirs)

    certificate = theirs.connection.get_peer_certificate(as_cryptography=True)
    assert ours.fingerprint == fingerprint_of(certificate)
    assert certificate.public_key().key_size == 2048
    assert certificate.signature_algorithm_oid == x509.SignatureAlgorithmOID.RSA_WITH_SHA256

    assert ours.encrypt(bytes(20_000)) is None
    assert "DTLS message size is too large (20000 > " in ours.process.output


# The system's provider hands a flight out one record at a time, and each record within the path MTU.
@pytest.mark.filterwarnings("ignore:Parsed a negative serial number")
@both_roles
def test_a_flight_goes_out_record_by_record_and_a_message_of_the_mtu_fits_one(machine, role):
    ours, theirs = shaken_hands_with_openssl(machine, role)

    assert all(records_in(datagram) and len(records_in(datagram)) == 1 for datagram in ours.sent)
    assert len(ours.sent) > {"client": 3, "server": 4}[role], "no flight took more than one datagram"
    record = ours.encrypt(bytes(range(256)) * 4 + bytes(MTU - 1024))
    assert record is not None and records_in(record) == [23]
    assert theirs.decrypt(record) == bytes(range(256)) * 4 + bytes(MTU - 1024)


@pytest.mark.parametrize("lose", [None, 0, 1, 2, 3])
def test_between_two_instances_whichever_flight_is_lost(machine, lose):
    client, server = Ours(machine, "client"), Ours(machine, "server")
    client.trust(server.fingerprint)
    server.trust(client.fingerprint)
    shake_hands(client, server, lose)
    assert_data_flows(client, server)


@both_roles
def test_a_wrong_fingerprint_fails_for_good(machine, role):
    wary, other = Ours(machine, role), Ours(machine, OTHER_ROLE[role])
    wary.trust(WRONG_FINGERPRINT)
    other.trust("anyone")
    shake_hands(wary, other)

    assert "does not have the expected fingerprint" in wary.process.output
    wary.handshake()
    assert wary.state == "failed"
    assert wary.encrypt(b"secret") is None


def test_a_client_without_a_certificate_is_refused(machine):
    server, client = Ours(machine, "server"), OpenSsl("client", with_certificate=False)
    server.trust(client.fingerprint)
    shake_hands(server, client)
    assert server.state == "failed"


def test_the_key_is_deleted_with_its_last_user(machine):
    def containers():
        query = machine.start("reg", "query", r"HKCU\Software\Wine\Crypto\RSA")
        query.wait()
        return {line for line in query.lines if "\\RSA\\" in line}

    before = containers()
    ours = Ours(machine, "client")
    ours.trust("anyone")
    ours.handshake()
    assert len(containers() - before) == 1
    assert ours.process.wait() == 0
    assert containers() == before


def test_without_a_certificate_of_its_own_no_session_is_made(machine):
    ours = Ours(machine, "client", hooks=["no_certificates"])
    assert ours.fingerprint == ""
    ours.trust("anyone")
    assert ours.process.wait() == 1
    assert "A DTLS session needs a certificate, and none could be made" in ours.process.output


def test_before_windows_10_1607_the_log_says_why_dtls_fails(machine):
    machine.set_registry(r"HKCU\Software\Wine\AppDefaults\dtls_probe.exe", "Version", "win81")
    ours = Ours(machine, "client")
    ours.trust("anyone")
    assert ours.process.wait() == 1
    assert "DTLS 1.2 needs Windows 10 version 1607 or later, and this is build 9600" in ours.process.output
