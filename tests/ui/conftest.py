import json

import pytest

from rig.remote_devices import environment
from rig.screen import Screen


@pytest.fixture
def user(backend):
    return backend.add_user("Olive")


@pytest.fixture
def signed_in(machine, backend, user, tmp_path):
    """Starts the interface on a stored session, and waits for the account. `settings` go into config.json first."""

    def start(size=(1280, 720), who=user, drivers=(), **settings):
        if settings:
            stored = {key: {"value": value} for key, value in settings.items()}
            (tmp_path / "config.json").write_text(json.dumps(["", stored]))
        session = backend.open_session(who)
        screen = Screen(
            machine, tmp_path, session, size, hooks=["remote_devices"] if drivers else [], env=environment(*drivers)
        )
        screen.session = session
        screen.until(lambda: screen.asked("FEATURES"), "the account")
        return screen

    return start
