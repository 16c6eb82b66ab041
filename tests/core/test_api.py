"""The backend client against the rig's backend, over TLS and through the proxy that the settings name."""

import json
import re
from types import SimpleNamespace

import pytest

from rig import operator
from rig.backend import permissions
from rig.paths import program, windows_path
from rig.web import Proxy

SCOPES = ["ws.host", "ws.client", "api.writer"]
CODES = "/data/errors/codes.json"
USER_AGENT = rf"morvek/{operator.BUILD} Windows/1[01] rovezidez/4\.0"
TRANSPORT_HEADERS = {"host", "connection", "content-length", "accept-encoding"}
NO_USER = "0||||0|0|0|0|0|10|"


class Client:
    def __init__(self, process, backend, proxy):
        self.process, self.backend, self.proxy = process, backend, proxy

    def __call__(self, *command):
        self.process.send(json.dumps(command))
        result = SimpleNamespace(**json.loads(self.process.expect(r"^= (.*)")[1]))
        assert result.idle, "a finished request was reported twice, or a later poll changed the output"
        return result

    def output(self, *command):
        result = self(*command)
        assert result.done, result
        return result.output

    def sent(self, line, body=None, session=None, typed=False, **more_headers):
        """Checks the latest request, to the last header."""
        request = self.backend.received[-1]
        assert (request.host, f"{request.method} {request.target}", request.json) == (operator.API_HOST, line, body)
        headers = {name: value for name, value in request.headers.items() if name.lower() not in TRANSPORT_HEADERS}
        assert re.fullmatch(USER_AGENT, headers.pop("User-Agent"))
        assert re.fullmatch("[0-9a-f]{32}", headers.pop("X-Morvek-Device-ID"))
        assert headers.pop("X-Morvek-OS-Version") in ("10", "11")
        expected = {"X-Morvek-OS": "Windows", "X-Morvek-Platform": "windows", "X-Morvek-App-Version": operator.BUILD}
        expected |= {"Authorization": f"Bearer {session}"} if session else {}
        expected |= {"Content-Type": "application/json"} if typed else {}
        assert headers == expected | more_headers


@pytest.fixture
def api(machine, backend, tmp_path):
    with Proxy() as proxy:
        settings = f"app_proxy=1:app_proxy_address={proxy.host}:app_proxy_port={proxy.port}"
        yield Client(machine.start(program("core/api_probe"), windows_path(tmp_path), settings), backend, proxy)


def test_password_and_two_factor_sign_in_until_log_out(api, backend, tmp_path):
    ada = backend.add_user("Ada", password='pässword "1"', tfa="123456")
    credentials = {"email": ada.email, "password": ada.password, "session_scopes": SCOPES}

    refused = api("auth", ada.email, "wrong", None, None)
    assert (refused.done, refused.status, refused.output) == (True, 403, "0||")
    assert (refused.title, refused.message) == ("Error [403]", "Incorrect email or password.")
    assert api.output("auth", ada.email, ada.password, None, "") == "1||"
    api.sent("POST /v2/auth", credentials, typed=True)

    session = api.output("auth", ada.email, ada.password, "123456", "attic").split("|")[1]
    api.sent("POST /v2/auth", credentials | {"tfa": "123456", "host_peer_id": "attic"}, typed=True)
    assert backend.sessions[session].peer_id == "attic"

    assert api.output("me", session) == f"{ada.id}|Ada||release|0|0|1|0|0|10|"
    api.sent("GET /me", session=session)
    api.output("confirm", session)
    api.sent("POST /me/send-confirmation-email", {}, session, typed=True)
    api.output("logout", session)
    api.sent("DELETE /auth/sessions", session=session)

    expired = api("me", session)
    assert (expired.done, expired.status, expired.output) == (False, 401, NO_USER)
    assert expired.message == "Failed request to /me. Please try logging out and logging back in."
    assert set(api.proxy.targets) == {f"{operator.API_HOST}:443"}

    backend.override(None, 201, f'{{"session_id": "{session}'.encode())
    api("auth", ada.email, ada.password, "123456", None)
    backend.override(None, None)
    api("elevate", session, ada.password, "123456")
    assert api.process.wait() == 0
    log = (tmp_path / "log.txt").read_text()
    assert "Ready" in log and not any(secret in log for secret in (session, "pässword", "123456"))


def test_which_sign_in_refusals_are_failures(api, backend):
    generic = "Failed request to /v2/auth. Please try logging out and logging back in."
    for status, body, done, tfa_needed, message in [
        (401, {"error": "Code?", "codes": [{}, {"type": "tfa_incorrect"}, {}]}, True, 1, "Code?"),
        (429, {"error": "Robot"}, True, 1, "Code?"),
        (401, {"codes": [{"type": "other"}]}, True, 0, generic),
        (403, {"error": "Odd", "codes": [{"type": "other"}, {}]}, False, 0, "Odd"),
        (401, b"<html>", False, 0, generic),
        (500, {"error": "Broken"}, False, 0, "Broken"),
    ]:
        backend.override("/v2/auth", status, body)
        result = api("auth", "ada@example.test", "password", None, None)
        assert (result.status, result.done, result.output, result.message) == (status, done, f"{tfa_needed}||", message)


def test_saml_sign_in_and_elevation(api, backend):
    ada = backend.add_user("Ada", team=backend.add_team("a/b?c", saml=True), must_reauthenticate=True)
    url, ticket, _ = api.output("saml_login", "a/b?c").split("|")
    api.sent("POST /v2/saml/login/a%2fb%3fc", {"session_scopes": SCOPES})
    assert url.endswith(ticket) and not api("saml_session", None, ticket, None).done

    backend.complete_saml(ada)
    session = api.output("saml_session", None, ticket, "attic").rstrip("|")
    api.sent("POST /v2/saml/session", {"saml_request_id": ticket, "host_peer_id": "attic"}, typed=True)
    assert api("friends", session).message == "Failed request to /friendships. You must re-authenticate."

    ticket = api.output("saml_elevate", session).split("|")[1]
    api.sent("PATCH /v2/saml/elevate", session=session)
    backend.complete_saml(ada)
    api.output("saml_session", session, ticket, "")
    api.sent("POST /v2/saml/session", {"saml_request_id": ticket}, session, typed=True)
    assert api.output("me", session) == f"{ada.id}|Ada|a/b?c|release|0|1|0|0|1|10|"


def test_password_elevation_and_its_end(api, backend):
    ada = backend.add_user("Ada", must_reauthenticate=True)
    session = backend.open_session(ada).id
    assert api("elevate", session, "wrong", None).message == "Incorrect email or password."
    api.output("elevate", session, ada.password, None)
    api.sent("PATCH /auth/sessions/elevate", {"password": ada.password, "tfa": ""}, session, typed=True)
    assert api.output("hosts", session) == ""
    api.output("downgrade", session)
    api.sent("DELETE /auth/sessions/elevate", session=session, typed=True)
    assert api("hosts", session).status == 412


def test_team_computer(api, backend):
    team = backend.add_team("acme")
    refused = api("team_machine", "wrong", "acme")
    assert (refused.done, refused.message) == (False, "Invalid team computer key.")

    session = api.output("team_machine", team.machine_key + "\nX-Injected: 1", "acme").rstrip("|")
    body = {"name": backend.sessions[session].user.name, "team_guest_access": False}
    api.sent("POST /zuzud/acme/machines", body, typed=True, **{"X-Machine-Key": team.machine_key})


def test_account_brings_its_configuration_in_either_form(api, backend):
    ada = backend.add_user("Ada")
    session = backend.open_session(ada).id
    flat, policy = {"encoder_bitrate": {"value": "20"}}, {"encoder_bitrate": {"value": 30}}
    for ada.account, ending in [
        ({"app_config": flat, "cohort_channel": "beta", "is_gateway_enabled": True}, "|beta|1|0|0|0|0|20|"),
        ({"app_config": flat, "app_config_v2": policy}, "|release|0|0|0|0|0|30|"),
        ({}, "|release|0|0|0|0|0|10|"),
    ]:
        assert api.output("me", session).endswith(ending)


def test_making_friends_shows_their_computers(api, backend):
    ada, bob = backend.add_user("Ada"), backend.add_user("Bob & Sön")
    mine, his = backend.open_session(ada, "attic"), backend.open_session(bob, "garage")
    backend.publish_host(mine, {"name": "Attic", "app_v": "1"})
    backend.publish_host(his, {"name": "Garage", "app_v": "2", "players": 3})
    attic, garage = f"{ada.id}|Ada||0|Attic||attic|1|1|0|\n", f"{bob.id}|{bob.name}||3|Garage||garage|2|0|0|\n"
    assert api.output("hosts", mine.id) == attic
    api.sent("GET /v2/hosts?mode=desktop", session=mine.id)

    assert api("search", mine.id, "b").message == "Type at least two characters."
    api.output("ask", mine.id, bob.id)
    api.sent("POST /friend-requests", {"user_id": bob.id}, mine.id)
    assert api.output("search", mine.id, "b & Sön#") == f"{bob.id}|{bob.name}|0|1|\n"
    api.sent("GET /users?search=b%20%26%20S%c3%b6n%23", session=mine.id)
    assert api.output("requests", mine.id, 2) == f"{bob.id}|{bob.name}|\n"
    api.sent("GET /friend-requests?direction=outgoing", session=mine.id)
    api.output("answer", his.id, ada.id, 0)
    api.sent("DELETE /friend-requests", {"user_id": ada.id}, his.id)
    assert not api("answer", his.id, ada.id, 1).done

    api.output("ask", mine.id, bob.id)
    assert api.output("requests", his.id, 1) == f"{ada.id}|Ada|\n"
    api.sent("GET /friend-requests?direction=incoming", session=his.id)
    api.output("answer", his.id, ada.id, 1)
    api.sent("PUT /friend-requests", {"user_id": ada.id}, his.id)
    assert api.output("hosts", mine.id) == attic + garage

    assert api.output("permit", mine.id, bob.id) == "0|1|0|1|"
    granted = permissions("keyboard", "skip_approval")
    api.sent("PUT /friendships", {"user_id": bob.id, "permissions": granted}, mine.id, typed=True)
    assert api.output("friends", mine.id) == f"{bob.id}|{bob.name}|0|1|0|1|\n"
    api.sent("GET /friendships", session=mine.id)
    api.output("unfriend", mine.id, bob.id)
    api.sent("DELETE /friendships", {"user_id": bob.id}, mine.id, typed=True)
    assert api.output("friends", mine.id) == ""


def test_long_list_is_cut_and_one_bad_entry_fails_it(api, backend):
    owner = {"id": 1, "name": "x" * 40, "team_id": "t"}
    host = dict(players=0, name="PC", peer_id="p", build="b", self=False, user=owner, guest_access=True, event_name="e")
    backend.override("/v2/hosts", 200, {"data": [host] * 300})
    assert api.output("hosts", "s") == f"1|{'x' * 31}|t|0|PC|e|p|b|0|1|\n" * 256
    backend.override("/v2/hosts", 200, {"data": [host, host, host | {"build": None}]})
    result = api("hosts", "s")
    assert (result.status, result.output) == (-8000, "")


def test_public_data_is_anonymous_and_survives_a_bad_reply(api, backend):
    backend.public[CODES] = {"-800": {"title": "Offline"}}
    assert json.loads(api.output("public", CODES)) == backend.public[CODES]
    request = backend.received[-1]
    assert (request.host, request.method, request.target) == (operator.PUBLIC_DATA_HOST, "GET", CODES)
    assert {name.lower() for name in request.headers} - TRANSPORT_HEADERS == {"user-agent"}

    backend.override(CODES, 200, b"<html>")
    result = api("public", CODES)
    assert (result.done, result.status, json.loads(result.output)) == (False, -8000, backend.public[CODES])


def test_no_reply_and_malformed_replies_clear_the_output(api, backend):
    user = {"id": 1, "name": "Ada", "team_id": ""}
    friend = {"user_id": 1, "user_name": "Ada", "permissions": {"mouse": True}}
    found = user | {"is_friend": True, "is_friend_requested": False}
    ticket = {"sso_url": "u", "saml_request_id": "r"}
    for command, status, good, bad, cleared in [
        (("auth", "e", "p", None, None), 201, {"session_id": "s"}, {"session_id": "s" * 65}, "0||"),
        (("saml_login", "t"), 200, ticket, {"sso_url": "u"}, "||"),
        (("saml_session", None, "r", None), 201, {"session_id": "s"}, {"session_id": 1}, "|"),
        (("team_machine", "k", "t"), 201, {"data": {"id": "s"}}, {"id": "s"}, "|"),
        (("me", "s"), 200, {"data": user}, {"data": user | {"team_id": None}}, NO_USER),
        (("friends", "s"), 200, {"data": [friend]}, {"data": [friend | {"permissions": 1}]}, ""),
        (("permit", "s", 1), 200, {"data": friend}, {"data": {}}, "0|0|0|0|"),
        (("requests", "s", 1), 200, {"data": [{"user": user}]}, {"data": {}}, ""),
        (("search", "s", "ad"), 200, {"data": [found]}, {"data": [user]}, ""),
    ]:
        for reply, code, hint in [
            ((status, bad), -8000, "Please wait a moment and try again."),
            ((status, b'{"data": ['), -8000, "Please wait a moment and try again."),
            ((None,), -800, "Please check your internet connection."),
        ]:
            backend.override(None, status, good)
            assert api.output(*command) != cleared
            backend.override(None, *reply)
            result = api(*command)
            assert (result.done, result.status, result.output) == (False, code, cleared), command
            assert result.title == f"Error [{code}]" and result.message.endswith(hint)
