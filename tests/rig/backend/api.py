"""The backend's endpoints. Each is a function of a Call that gives a status and a JSON body, or raises a Refusal."""

import json
from dataclasses import dataclass

from rig import operator
from rig.backend.state import PERMISSIONS, SCOPES, State

MAX_FAILED_LOGINS = 5
ENDPOINTS = []


class Refusal(Exception):
    def __init__(self, status, error, code=None):
        self.status = status
        self.body = {"error": error, "codes": [{"type": code}] if code else []}


def require(condition, status, error, code=None):
    if not condition:
        raise Refusal(status, error, code)
    return condition


def endpoint(method, path):
    def register(function):
        ENDPOINTS.append((method, path, function))
        return function

    return register


@dataclass
class Call:
    state: State
    headers: dict
    query: dict
    body: bytes

    def field(self, name, kind=str, required=True):
        try:
            value = json.loads(self.body).get(name)
        except (ValueError, AttributeError):
            raise Refusal(400, "The body must be a JSON object.")
        require(type(value) is kind or (value is None and not required), 400, f'"{name}" must be a {kind.__name__}.')
        return value

    def any_session(self):
        scheme, _, token = self.headers.get("Authorization", "").partition(" ")
        return require(scheme == "Bearer" and self.state.sessions.get(token), 401, "Your session has expired.")

    def session(self):
        session = self.any_session()
        require(not session.needs_elevation, 412, "You must re-authenticate.")
        return session

    def writer(self):
        session = self.session()
        require("api.writer" in session.scopes, 403, "This session may only read.")
        return session.user

    def scopes(self):
        scopes = self.field("session_scopes", list)
        return require(all(scope in SCOPES for scope in scopes) and scopes, 400, "Unknown session scopes.")

    def other_user(self):
        return require(self.state.users.get(self.field("user_id", int)), 404, "No such user.")

    def check_credentials(self, user):
        require(not user or user.failed_logins < MAX_FAILED_LOGINS, 429, "Too many attempts.")
        correct = user and user.password == self.field("password")
        if user:
            user.failed_logins = 0 if correct else user.failed_logins + 1
        require(correct, 403, "Incorrect email or password.", "credentials_incorrect")
        require(not user.saml, 403, "Your team signs in with SAML.", "saml_required")
        code = self.field("tfa", required=False)
        require(user.tfa in (None, code), 403, "Incorrect two-factor code.", "tfa_incorrect")


def summary(user):
    return {"id": user.id, "name": user.name, "team_id": user.team_id}


def saml_ticket(request):
    return {"sso_url": f"https://{operator.ACCOUNT_HOST}/saml/{request.id}", "saml_request_id": request.id}


@endpoint("POST", "/v2/auth")
def sign_in(call):
    email, scopes = call.field("email").lower(), call.scopes()
    user = next((user for user in call.state.users.values() if user.email == email), None)
    call.check_credentials(user)
    session = call.state.open_session(user, call.field("host_peer_id", required=False), scopes)
    return 201, {"session_id": session.id, "host_peer_id": session.peer_id}


@endpoint("POST", "/v2/saml/login/{team_id}")
def begin_saml(call, team_id):
    team = call.state.teams.get(team_id)
    require(team and team.saml, 404, "No such team signs in with SAML.")
    return 201, saml_ticket(call.state.begin_saml(team, call.scopes()))


@endpoint("PATCH", "/v2/saml/elevate")
def begin_saml_elevation(call):
    session = call.any_session()
    require(session.user.saml, 403, "Your team does not sign in with SAML.")
    return 200, saml_ticket(call.state.begin_saml(session.user.team, elevates=session))


@endpoint("POST", "/v2/saml/session")
def finish_saml(call):
    request = require(call.state.saml_requests.get(call.field("saml_request_id")), 404, "No such request.")
    require(request.user, 403, "The identity provider has not answered yet.")
    if session := request.elevates:
        require(call.any_session() is session and request.user is session.user, 403, "Not this session's request.")
        session.elevated = True
    else:
        session = call.state.open_session(request.user, call.field("host_peer_id", required=False), request.scopes)
    del call.state.saml_requests[request.id]
    return 201, {"session_id": session.id}


@endpoint("POST", "/zuzud/{team_id}/machines")
def add_team_computer(call, team_id):
    team = call.state.teams.get(team_id)
    require(team and team.machine_key == call.headers.get("X-Machine-Key"), 401, "Invalid team computer key.")
    computer = call.state.add_user(call.field("name"), email=None, password=None, team=team)
    return 201, {"data": {"id": call.state.open_session(computer).id}}


@endpoint("PATCH", "/auth/sessions/elevate")
def elevate(call):
    session = call.any_session()
    call.check_credentials(session.user)
    session.elevated = True
    return 201, {}


@endpoint("DELETE", "/auth/sessions/elevate")
def downgrade(call):
    call.any_session().elevated = False
    return 204, None


@endpoint("DELETE", "/auth/sessions")
def sign_out(call):
    call.state.close_session(call.any_session())
    return 204, None


@endpoint("GET", "/me")
def account(call):
    session = call.any_session()
    user = session.user
    flags = {
        "is_saml": user.saml,
        "has_tfa": user.tfa is not None,
        "can_upgrade_session": session.needs_elevation,
        "can_downgrade_session": session.elevated,
    }
    return 200, {"data": summary(user) | flags | user.account}


@endpoint("POST", "/me/send-confirmation-email")
def send_confirmation_email(call):
    call.any_session().user.confirmation_emails += 1
    return 204, None


@endpoint("GET", "/v2/hosts")
def hosts(call):
    session = call.session()
    mode = require(call.query.get("mode"), 400, "A mode is required.")
    return 200, {
        "data": [
            {
                "peer_id": host.session.peer_id,
                "user": summary(host.session.user),
                "name": host.status.get("name", ""),
                "players": host.status.get("players", 0),
                "build": host.status.get("app_v", operator.BUILD),
                "self": host.session.peer_id == session.peer_id,
            }
            for host in call.state.hosts_visible_to(session.user)
            if host.status.get("mode", "desktop") == mode
        ]
    }


def friendship(user, friend):
    return {"user_id": friend.id, "user_name": friend.name, "permissions": user.friends[friend]}


@endpoint("GET", "/friendships")
def friendships(call):
    user = call.session().user
    return 200, {"data": [friendship(user, friend) for friend in user.friends]}


@endpoint("PUT", "/friendships")
def set_permissions(call):
    user, friend, granted = call.writer(), call.other_user(), call.field("permissions", dict)
    require(friend in user.friends, 404, "You are not friends.")
    require(all(type(granted.get(name)) is bool for name in PERMISSIONS), 400, "Every permission must be given.")
    user.friends[friend] = {name: granted[name] for name in PERMISSIONS}
    return 200, {"data": friendship(user, friend)}


@endpoint("DELETE", "/friendships")
def unfriend(call):
    user, friend = call.writer(), call.other_user()
    require(friend in user.friends, 404, "You are not friends.")
    del user.friends[friend], friend.friends[user]
    return 204, None


@endpoint("GET", "/friend-requests")
def friend_requests(call):
    user, direction = call.session().user, call.query.get("direction")
    require(direction in ("incoming", "outgoing"), 400, "The direction must be incoming or outgoing.")
    pairs = [pair if direction == "outgoing" else pair[::-1] for pair in call.state.friend_requests]
    return 200, {"data": [{"user": summary(other)} for own, other in pairs if own is user]}


@endpoint("POST", "/friend-requests")
def send_friend_request(call):
    user, other = call.writer(), call.other_user()
    require(other is not user, 400, "You cannot befriend yourself.")
    require(other not in user.friends and (user, other) not in call.state.friend_requests, 409, "Already asked.")
    call.state.friend_requests.append((user, other))
    return 201, {}


@endpoint("PUT", "/friend-requests")
def accept_friend_request(call):
    user, other = call.writer(), call.other_user()
    require((other, user) in call.state.friend_requests, 404, "No such request.")
    call.state.befriend(user, other)
    return 204, None


@endpoint("DELETE", "/friend-requests")
def drop_friend_request(call):
    between = {call.writer(), call.other_user()}
    pair = next((pair for pair in call.state.friend_requests if set(pair) == between), None)
    call.state.friend_requests.remove(require(pair, 404, "No such request."))
    return 204, None


@endpoint("GET", "/users")
def search_users(call):
    user, text = call.session().user, call.query.get("search", "").lower()
    require(len(text) >= 2, 400, "Type at least two characters.")
    return 200, {
        "data": [
            summary(other)
            | {"is_friend": other in user.friends, "is_friend_requested": (user, other) in call.state.friend_requests}
            for other in call.state.users.values()
            if other is not user and other.email and text in f"{other.name.lower()}#{other.id}"
        ]
    }


def report(call, kind, required_field):
    call.field(required_field)
    call.state.reports[kind].append(json.loads(call.body))


@endpoint("PUT", "/exit-codes")
def exit_code(call):
    report(call, "exit-codes", "attempt_id")
    return 204, None


@endpoint("PUT", "/metrics")
def metrics(call):
    report(call, "metrics", "event")
    return 200, {}


@endpoint("POST", "/events")
def event(call):
    report(call, "events", "name")
    return 201, {}
