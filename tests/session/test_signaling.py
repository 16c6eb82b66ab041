"""The signaling client and the service: refusals, reconnection and messages that make no sense."""

import json
from dataclasses import asdict

from rig.ice import Creds
from rig.sdk import CONNECT_RESULT
from rig.signaling import DATA, envelope
from rig.wait import wait_until

CLOSE_REASONS = {
    "HOST_NOT_FOUND": 99,
    "USER_UNCONFIRMED": 100,
    "TFA_REQUIRED": 101,
    "OUT_OF_COMPLIANCE": 102,
    "NO_PERMISSION": 112,
    "ACCESSLINK_INVALID": 200,
    "ACCESSLINK_INACTIVE": 201,
    "ACCESSLINK_EXPIRED": 202,
    "ACCESSLINK_NOT_STARTED": 203,
    "ACCESSLINK_TEAM_INVALID": 204,
    "TEAM_DEACTIVATED": -3010,
    "INVALID_MSG": -6106,
    "SOMETHING_NEW": -6105,
}
LINK_ID = "0123456789ABCDEFGHIJxyzabcd"


def scripted_host(world):
    link = world.signaling.join(world.backend.open_session(world.owner), "host")
    link.say("conn_update")
    return link


def failure(client, **offer):
    assert client.connect(**offer) == 0
    code = client.event("status", kind=CONNECT_RESULT)["code"]
    assert client.status()["state"] == code
    client.disconnect()
    return code


def test_every_close_reason_ends_the_attempt_with_its_code(world, machine):
    client, peer = world.client(machine), scripted_host(world).session.peer_id
    for reason, code in CLOSE_REASONS.items():
        world.signaling.access_links[LINK_ID] = reason
        assert failure(client, peer=peer, secret=LINK_ID) == code, reason


def test_a_refused_upgrade_gives_its_code_and_a_new_session_is_tried_at_once(world, machine):
    client = world.client(machine)
    careful = world.backend.open_session(world.backend.add_user("Cara", must_reauthenticate=True))
    assert failure(client, peer="nobody", session="expired") == -3008
    assert failure(client, peer="nobody", session=careful.id) == -6107
    world.signaling.refusal = 503
    assert failure(client, peer="nobody") == -6101
    assert [query["session_id"] for query in world.signaling.upgrades] == ["expired", careful.id, client.session.id]
    assert client.process.wait() == 0


def test_only_27_letters_and_digits_are_an_access_link(world, machine):
    client, host = world.client(machine), scripted_host(world)
    world.signaling.access_links[LINK_ID] = None
    for secret, is_link in (LINK_ID, True), (LINK_ID[1:], False), (LINK_ID[1:] + "-", False), (LINK_ID + "e", False):
        client.connect(peer=host.session.peer_id, secret=secret)
        host.expect("offer_relay")
        client.cancel()
        host.expect("offer_cancel_relay")
        offer = world.signaling.link(client.session, "client").payloads("offer")[-1]
        assert (offer["access_link_id"], offer["secret"]) == ((secret, "") if is_link else ("", secret))


def test_a_host_reconnects_and_only_going_away_is_no_error(world, machine):
    host = world.host(machine)
    link = world.signaling.link(host.session, "host")
    endings = [lambda: link.close(1001), lambda: link.close(1000), lambda: link.tell_text("x" * 16384)]
    for end in endings:
        end()
        link = world.signaling.link(host.session, "host", other_than=link)
        wait_until(lambda: link.payloads("conn_update"), "the host to publish itself again")
    assert [event["code"] for event in host.events("signal_error")] == [-6105, -3002]


def test_bad_messages_are_dropped_and_never_logged(world, machine):
    host, creds = world.host(machine), Creds()
    link = world.signaling.link(host.session, "host")
    offer = {
        "from": "peer",
        "attempt_id": "good",
        "is_owner": False,
        "skip_approval": False,
        "permissions": dict(gamepad=True, keyboard=True, mouse=True),
        "user": dict(id=1, name="Gil"),
        "data": DATA | dict(creds=asdict(creds), mode=1),
    }
    bad = offer | {"attempt_id": "bad"}
    payloads = [{key: value for key, value in bad.items() if key != missing} for missing in bad]
    payloads += [bad | {"user": dict(id=id, name=name)} for id, name in ((0, "Gil"), (-1, "Gil"), (1, "G" * 32))]
    payloads += [bad | {"attempt_id": "a" * 56}, bad | {"data": bad["data"] | {"mode": 3}}, [], None]
    texts = [envelope("offer_relay", payload) for payload in payloads]
    texts += [envelope("offer_relay", bad)[:-1], json.dumps(bad), envelope("unheard_of", bad), envelope("close", {})]

    for text in [*texts, envelope("offer_relay", offer)]:
        link.tell_text(text)
    assert host.event("offer")["attempt_id"] == "good"
    assert not host.events("signal_error")
    assert creds.ice_pwd not in host.process.output and creds.fingerprint not in host.process.output
