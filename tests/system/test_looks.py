"""The pages and popups of the shipped program as a user sees them: wide, compact and at 150%.

Each test leaves its screenshots in its output folder, to be looked at.
"""

import pytest

from rig.app import App

# The window's size, the screen's DPI, and the centres of the sidebar's buttons, from Computers to Log Out.
LAYOUTS = {
    "wide": ((1280, 720), 96, [(33, 234 + 62 * n) for n in range(5)]),
    "compact": ((640, 720), 96, [(184 + 68 * n, 686) for n in range(5)]),
    "scaled": ((1920, 1080), 144, [(49, 338 + 93 * n) for n in range(5)]),
}
COMPUTERS, SETTINGS, FRIENDS, HELP, LOG_OUT = range(5)
TABS = "Client", "Host", "Approved Apps", "Network", "Hotkeys", "Gamepad", "Experimental"
# Where the overlay's button is first put, as a share of the window.
OVERLAY_BUTTON = 97 / 1280, 78 / 720


class Looks:
    """Starts the program in one layout; `shot(name)` keeps a screenshot."""

    def __init__(self, name, new_machine, backend, folder):
        (self.width, self.height), self.dpi, self.sidebar = LAYOUTS[name]
        self.size, self.scale = (self.width, self.height), self.dpi / 96
        self.name, self.new_machine, self.backend, self.folder = name, new_machine, backend, folder
        self.machine = self.app = None

    def start(self, session=None, env=None, **settings):
        self.machine = self.new_machine(width=max(self.width, 1280), height=max(self.height, 720), dpi=self.dpi)
        app = App(self.machine, **settings)
        if session:
            app.remember(session)
        app.start(env=env)
        app.resize(self.width, self.height)
        self.app = app
        return app

    def shot(self, name):
        self.machine.screenshot().save(self.folder / f"{self.name}-{name}.png")

    def px(self, value):
        return round(value * self.scale)


@pytest.fixture(params=LAYOUTS)
def looks(request, new_machine, world, tmp_path):
    return Looks(request.param, new_machine, world.backend, tmp_path)


@pytest.fixture
def app(looks, world):
    """Signed in, with a friend, a friend request and a friend's computer."""
    backend = world.backend
    gus, mallory = backend.add_user("Gus"), backend.add_user("Mallory")
    backend.befriend(world.owner, gus)
    backend.friend_requests.append((mallory, world.owner))
    backend.publish_host(backend.open_session(gus), {"name": "Gus's Laptop"})
    app = looks.start(backend.open_session(world.owner), app_host=False)
    # The interface hit-tests a click against the frame before it, so nothing can be clicked before one is drawn.
    app.see("Computers")
    return app


def test_the_pages_and_popups_show_their_texts_where_they_belong(looks, app):
    width, height = looks.size
    [(_, title)] = app.see("Computers", box=(0, 80, width, looks.px(240)))
    app.see("Gus's Laptop", box=(0, title, width, height))
    looks.shot("computers")

    app.click_at(*looks.sidebar[FRIENDS])
    [(_, add)] = app.see("Add Friend")
    below = (0, add, width, height)
    assert app.find("View Friend Requests (1)", box=below) and app.find("Gus", box=below)
    looks.shot("friends")
    app.click_at(width // 2, looks.px(40))
    app.click_at(*looks.sidebar[LOG_OUT])
    app.see("Cancel")
    assert app.find("Log Out", box=(0, height // 2, width, height))
    looks.shot("log-out")

    app.click("Cancel")
    looks.backend.override("/v2/hosts", 500)
    app.click("Reload")
    app.see_notice("Error [500]")
    looks.shot("error")


def test_each_settings_tab_leaves_the_others_readable(looks, app):
    width, height = looks.size
    app.click_at(*looks.sidebar[SETTINGS])
    row = app.see("Network", box=(0, 80, width, height * 2 // 3))[0][1]
    tabs = (0, row - looks.px(24), width, row + looks.px(24))
    for tab in TABS:
        app.click(tab, box=tabs)
        # The tab's tooltip, under the mouse, must not hide its neighbours.
        hidden = [other for other in TABS if not app.find(other, box=tabs)]
        assert not hidden, f"{tab}'s tooltip hides {hidden}"
        looks.shot(f"settings-{tab}")
    # Without a controller, the tester says so.
    app.click("Gamepad", box=tabs)
    app.see("No controllers detected.")


def test_the_ways_in(looks):
    app = looks.start(app_host=False)
    width, height = looks.size
    [(_, forgot)] = app.see("Forgot your password?")
    assert app.find("Log In", box=(0, forgot, width, height)) and app.find("Set up as Team Computer")
    looks.shot("login")

    app.click("Log in here")
    [(_, back)] = app.see("Back")
    assert app.find("Team ID", box=(0, 0, width, back))
    looks.shot("saml")
    app.click("Back")
    app.click("Set up as Team Computer")
    [(_, back)] = app.see("Back")
    assert app.find("Team Computer Key", box=(0, 0, width, back))
    looks.shot("team")
    app.click("Back")

    app.see("Forgot your password?")


@pytest.mark.parametrize("looks", ["wide", "scaled"], indirect=True)
def test_the_host_s_guests_and_the_overlay_over_a_stream(looks, world, tmp_path):
    width, height = looks.size
    session = world.backend.open_session(world.owner)
    host = looks.start(session, host_name="Studio")
    host.see("Computers")
    client = looks.start(world.backend.open_session(world.owner), app_host=False)
    client.see("Studio")
    client.click("Connect", which=-1)
    host.logged("encode_y")

    host.see("GUESTS")
    host.click("GUESTS", offset=(looks.px(70), 0))
    host.see("Kick")
    host.machine.screenshot().save(tmp_path / f"{looks.name}-guests.png")

    button = round(width * OVERLAY_BUTTON[0]), round(height * OVERLAY_BUTTON[1])
    client.fills_the_screen()
    client.click_at(*button)
    # The menu's rows are read from its first one down: the hint that opens a stream says "disconnect" too, above it.
    [(_, top)] = client.see("Hide Button")
    [(_, disconnect)] = client.see("Disconnect", box=(0, top, width, height))
    assert client.find("Bandwidth Limit", box=(0, top, width, disconnect))
    looks.shot("overlay-menu")
    client.click("Bandwidth Limit")
    client.see("35 Mbps")
    looks.shot("overlay-submenu")
    client.click("Chat", box=(0, top, width, disconnect))
    client.see("Press ESC to leave chat")
    client.type("Hello from the road")
    client.see("Hello from the road")
    looks.shot("overlay-chat")
