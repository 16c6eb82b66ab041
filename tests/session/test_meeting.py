"""Two programs meet through the signaling service, and part again in every way there is."""

import random
from dataclasses import asdict

import pytest

from rig import operator, signaling
from rig.ice import Creds
from rig.sdk import CONNECT_RESULT, CONNECTED, CONNECTING, DISCONNECTED, GUEST_LEFT, GUEST_RESULT, IDLE
from rig.signaling import DATA, QDP, SCTP
from rig.stun import Relay
from rig.wait import wait_until

LONGEST_TEXT = 1024 * 1024 - 1


@pytest.fixture
def host(world, machine):
    return world.host(machine)


@pytest.fixture
def friend(world):
    """A user whom the owner has to approve."""
    user = world.backend.add_user("Fred")
    world.backend.befriend(world.owner, user)
    return user


def published(world, host):
    return world.backend.hosts[host.session.peer_id].status


def ask_for_approval(client, host):
    assert client.connect(peer=host.session.peer_id) == 0
    return host.event("offer")["attempt_id"]


@pytest.mark.parametrize("relayed", [False, True], ids=["direct", "relayed"])
@pytest.mark.parametrize("protocol", [QDP, SCTP], ids=["qdp", "sctp"])
def test_texts_of_every_size_arrive_once_and_in_order(world, machine, protocol, relayed):
    network = {}
    if relayed:
        relay = world.keep(Relay(loss=0.05, reorder=0.05))
        network = dict(stun_address=relay.entry, client_stun_address=relay.entry, force_relay=1)
    host, client = world.host(machine, **network), world.client(machine, **network)
    guest = world.connect(client, host, protocol=protocol)
    assert (guest["id"], guest["name"], guest["owner"], guest["transport"]) == (1, "Olive", True, protocol)

    texts = [random.randbytes(size).hex()[:size] for size in (0, 1, 1179, 1180, 70_000, LONGEST_TEXT, 2)]
    for id, text in enumerate(texts, 100):
        assert client.send(id=id, text=text) == host.send(guest=1, id=id, text=text) == 0
    too_long = "x" * (LONGEST_TEXT + 1)
    assert client.send(text=too_long) == host.send(guest=1, text=too_long) == -12011

    for side in host, client:
        side.event("user_data", id=100 + len(texts) - 1)
        assert [event["text"] for event in side.events("user_data")] == texts
    assert not relayed or relay.impairment.dropped
    assert client.process.wait() == host.process.wait() == 0


def test_a_friend_waits_for_approval_and_is_then_published(world, machine, host, friend):
    owner, client = world.client(machine), world.client(machine, friend)
    attempt_id = ask_for_approval(client, host)
    assert client.status()["state"] == CONNECTING and client.connect(peer="another") == -4
    world.connect(owner, host)
    assert [(guest["name"], guest["state"]) for guest in host.guests()] == [("Olive", 4), ("Fred", 1)]
    assert host.start() == -4

    host.publish(ws_secret="7 chars", extra_address="203.0.113.9")
    wait_until(lambda: published(world, host)["guests"], "the owner to be published")
    for _ in range(2):
        host.answer(attempt_id=attempt_id, approved=True, port=21000)
    assert client.event("status") == dict(type="status", kind=CONNECT_RESULT, code=0, attempt_id=attempt_id)
    wait_until(lambda: published(world, host)["players"] == 2, "the friend to be published")

    link = world.signaling.link(host.session, "host")
    assert [answer["attempt_id"] for answer in link.payloads("answer")].count(attempt_id) == 1
    extra = DATA | dict(ip="203.0.113.9", port=21000, lan=True, from_stun=False, sync=False)
    assert extra in [candex["data"] for candex in link.payloads("candex")]

    status = published(world, host)
    assert status["guests"][1] == dict(guest_id=1, user_id=friend.id, gamepad=True, keyboard=False, mouse=False)
    fixed = dict(loader_v=12, service_v=9, device_id="device", app_v=operator.BUILD, sdk_v=393216, platform="windows")
    assert (fixed | dict(mode="desktop", secret="", max_players=20, public=False)).items() <= status.items()
    assert status["name"] and status["os"] == "Windows" and status["os_v"][0].isdigit()


def test_a_user_whose_id_takes_all_32_bits_connects_and_is_published(world, machine, host):
    user = world.backend.add_user("Ulla", id=2**32 - 1)
    world.backend.befriend(world.owner, user)
    client = world.client(machine, user)
    host.answer(attempt_id=ask_for_approval(client, host), approved=True)
    assert client.event("status", kind=CONNECT_RESULT)["code"] == 0

    wait_until(lambda: published(world, host)["players"] == 1, "the guest to be published")
    assert [guest["user_id"] for guest in published(world, host)["guests"]] == [user.id]
    assert [guest["user_id"] for guest in host.guests()] == [user.id]


def test_declining_and_cancelling_end_the_attempt_on_both_sides(world, machine, host, friend):
    client = world.client(machine, friend)
    host.answer(attempt_id=ask_for_approval(client, host), approved=False)
    assert host.event("guest", change=GUEST_RESULT)["code"] == client.event("status")["code"] == 8
    assert client.status()["state"] == 8
    client.disconnect()

    attempt_id = ask_for_approval(client, host)
    client.cancel()
    event = host.event("guest", change=GUEST_RESULT)
    assert (event["code"], event["guest"]["state"], host.guests()) == (9, 16, [])
    assert client.status()["state"] == IDLE and len(client.events("status")) == 1

    # An approval that comes too late has no credentials to send. The update shows that all before it has gone out.
    host.answer(attempt_id=attempt_id, approved=True)
    host.publish(host_name="after")
    wait_until(lambda: published(world, host)["name"] == "after")
    assert [answer["approved"] for answer in world.signaling.link(host.session, "host").payloads("answer")] == [False]


def test_every_way_of_parting_is_reported_once(world, machine, host):
    client = world.client(machine)
    link = world.signaling.link(host.session, "host")
    partings = [
        (lambda id: client.disconnect(), 0),
        (lambda id: host.kick(guest=id, reason=7), 7),
        (lambda id: link.tell("sdk", function="MorvekHostKickGuest", guestID=id), 5),
        (lambda id: host.stop(reason=3), 3),
    ]
    for part, code in partings:
        part(world.connect(client, host)["id"])
        assert (
            client.event("status", kind=DISCONNECTED)["code"] == host.event("guest", change=GUEST_LEFT)["code"] == code
        )
        wait_until(lambda: client.status()["state"] == (code or IDLE))
        client.disconnect()
        assert client.send(text="nobody hears") == -3

    assert [event["kind"] for event in client.events("status")] == [CONNECT_RESULT, DISCONNECTED] * len(partings)
    assert host.kick(guest=1) == -3 and not host.status()["hosting"]


def test_the_service_changes_permissions_only_with_a_whole_call(world, machine, host):
    client = world.client(machine)
    id = world.connect(client, host)["id"]
    link = world.signaling.link(host.session, "host")
    wanted = dict(gamepad=False, keyboard=True, mouse=False)
    link.tell("sdk", function="MorvekHostSetPermissions", guestID=id, perms=wanted)
    link.tell("sdk", function="MorvekHostSetPermissions", guestID=id, perms=dict(gamepad=True, keyboard=False))
    link.tell("sdk", function="MorvekHostKickGuest")
    link.tell("close", reason="done")

    host.event("signal_error")
    assert [guest["perms"] for guest in host.guests()] == [wanted]
    assert client.status()["state"] == CONNECTED and host.kick(guest=id + 1) == -13011


def test_nobody_but_the_peer_has_a_say_in_an_attempt(world, machine, host, friend):
    client = world.client(machine, friend)
    attempt_id = ask_for_approval(client, host)

    stranger = world.backend.open_session(world.owner)
    as_guest, as_host = world.signaling.join(stranger, "client"), world.signaling.join(stranger, "host")
    as_guest.say("offer_cancel", to=host.session.peer_id, attempt_id=attempt_id)
    signaling.offer(as_guest, host.session.peer_id, attempt_id, Creds())
    route = dict(to=client.session.peer_id, attempt_id=attempt_id)
    as_host.say("answer", **route, approved=False)
    as_host.say("answer", **route, approved=True, data=DATA | {"creds": asdict(Creds())})

    host.answer(attempt_id=attempt_id, approved=True)
    assert client.event("status")["code"] == host.event("guest")["code"] == 0
    assert not as_guest.delivered


def test_hosting_stopped_as_soon_as_it_has_started_never_hangs(machine, host):
    # Every video thread looks at the pointer as it starts, which may be while its brothers are already ending.
    for _ in range(30):
        host.stop()
        assert host.start() == 0
    assert host.process.wait() == 0


@pytest.mark.parametrize("protocol", [QDP, SCTP], ids=["qdp", "sctp"])
def test_connecting_cancelling_and_stopping_at_any_moment_never_hang(world, machine, host, protocol):
    client = world.client(machine)
    for turn in range(16):
        assert client.connect(peer=host.session.peer_id, protocol=protocol) == 0
        # Each look takes a little while, so the turns end at ever later stages of the attempt.
        for _ in range(turn**3):
            if client.status()["state"] != CONNECTING:
                break
        if turn % 3 == 2:
            host.stop()
            assert host.start() == 0
        client.cancel()

    assert client.connect(peer=host.session.peer_id, protocol=protocol) == 0
    wait_until(lambda: client.status()["self"]["id"], "the last attempt to be admitted")
    assert host.process.wait() == client.process.wait() == 0
