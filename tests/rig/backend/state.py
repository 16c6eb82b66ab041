"""What the backend knows: accounts, teams, sessions, friends and the computers that are hosting."""

import itertools
import secrets
from dataclasses import dataclass, field

from rig.backend.public import documents

PERMISSIONS = ("gamepad", "keyboard", "mouse", "skip_approval")
SCOPES = ("ws.host", "ws.client", "api.writer")


def permissions(*granted):
    return {name: name in granted for name in PERMISSIONS}


@dataclass(eq=False)
class Team:
    id: str
    machine_key: str
    saml: bool


@dataclass(eq=False)
class User:
    id: int
    name: str
    email: str
    password: str | None = "correct horse"  # None for accounts that sign in only through SAML, and for team computers.
    tfa: str | None = None  # The code that the account's authenticator shows.
    team: Team | None = None
    confirmed: bool = True  # Whether the e-mail address is; the signaling server asks.
    must_reauthenticate: bool = False  # Sessions that are not elevated get 412.
    account: dict = field(default_factory=dict)  # Further members for /me: app_config_v2, cohort_channel and so on.
    friends: dict = field(default_factory=dict)  # What each friend (a User) may do on this user's computers.
    confirmation_emails: int = 0
    failed_logins: int = 0

    @property
    def team_id(self):
        return self.team.id if self.team else ""

    @property
    def saml(self):
        return bool(self.team and self.team.saml)


@dataclass(eq=False)
class Session:
    id: str
    user: User
    peer_id: str
    scopes: tuple
    elevated: bool = False

    @property
    def needs_elevation(self):
        return self.user.must_reauthenticate and not self.elevated


@dataclass(eq=False)
class Host:
    session: Session
    status: dict  # The payload of its last "conn_update".


@dataclass(eq=False)
class SamlRequest:
    id: str
    team: Team
    scopes: tuple
    elevates: Session | None
    user: User | None = None  # Whom the identity provider vouched for.


class State:
    def __init__(self):
        self.users = {}
        self.teams = {}
        self.sessions = {}
        self.hosts = {}  # By peer id.
        self.friend_requests = []  # Pairs of sender and receiver.
        self.saml_requests = {}
        self.reports = {"exit-codes": [], "metrics": [], "events": []}
        self.public = documents()
        self._user_ids = itertools.count(1001)
        self._peer_owners = {}

    def add_team(self, id, saml=False):
        self.teams[id] = Team(id, secrets.token_hex(16), saml)
        return self.teams[id]

    def add_user(self, name, **details):
        details.setdefault("email", f"{name.lower()}@example.test")
        user = User(details.pop("id", None) or next(self._user_ids), name, **details)
        self.users[user.id] = user
        return user

    def open_session(self, user, peer_id=None, scopes=SCOPES):
        """A computer keeps the peer id that it asks for, unless that is another user's."""
        if not peer_id or self._peer_owners.get(peer_id, user) is not user:
            peer_id = secrets.token_hex(14)[:27]
        self._peer_owners[peer_id] = user
        session = Session(secrets.token_hex(32), user, peer_id, tuple(scopes))
        self.sessions[session.id] = session
        return session

    def close_session(self, session):
        self.sessions.pop(session.id, None)
        self.withdraw_host(session)

    def befriend(self, one, other):
        self.friend_requests = [pair for pair in self.friend_requests if set(pair) != {one, other}]
        one.friends[other] = permissions("gamepad")
        other.friends[one] = permissions("gamepad")

    def begin_saml(self, team, scopes=SCOPES, elevates=None):
        request = SamlRequest(secrets.token_hex(16), team, tuple(scopes), elevates)
        self.saml_requests[request.id] = request
        return request

    def complete_saml(self, user):
        """The user signs in with the identity provider, in the browser that the latest request opened."""
        request = next(reversed(self.saml_requests.values()))
        assert user.team is request.team, "the identity provider knows only its own team"
        request.user = user

    def publish_host(self, session, status):
        """For the signaling server, on a host's "conn_update"."""
        self.hosts[session.peer_id] = Host(session, status)

    def withdraw_host(self, session):
        if (host := self.hosts.get(session.peer_id)) and host.session is session:
            del self.hosts[session.peer_id]

    def admission(self, guest, host, secret=None):
        """What the user `guest` may do on `host`, as PERMISSIONS; None when the guest may not even ask."""
        owner = host.session.user
        if guest is owner:
            return permissions(*PERMISSIONS)
        if guest in owner.friends:
            return dict(owner.friends[guest])
        if owner.team and guest.team is owner.team:
            return permissions("gamepad", "keyboard", "mouse")
        if secret and secret == host.status.get("secret"):
            return permissions("gamepad")
        return None

    def hosts_visible_to(self, user):
        return [host for host in list(self.hosts.values()) if self.admission(user, host)]
