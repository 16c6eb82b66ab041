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


@pytest.fixture(params=LAYOUTS)
def app(request, new_machine, world, tmp_path):
    """Signed in, with a friend, a friend request and a friend's computer; `shot(name)` keeps a screenshot."""
    (width, height), dpi, sidebar = LAYOUTS[request.param]
    machine = new_machine(width=max(width, 1280), height=max(height, 720), dpi=dpi)
    backend = world.backend
    gus, mallory = backend.add_user("Gus"), backend.add_user("Mallory")
    backend.befriend(world.owner, gus)
    backend.friend_requests.append((mallory, world.owner))
    backend.publish_host(backend.open_session(gus), {"name": "Gus's Laptop"})
    app = App(machine, app_host=False).remember(backend.open_session(world.owner)).start()
    app.resize(width, height)
    # The interface hit-tests a click against the frame before it, so nothing can be clicked before one is drawn.
    app.see("Computers")
    app.sidebar, app.size, app.scale = sidebar, (width, height), dpi / 96
    app.backend = backend
    app.shot = lambda name: machine.screenshot().save(tmp_path / f"{request.param}-{name}.png")
    return app


def test_the_pages_and_popups_show_their_texts_where_they_belong(app):
    width, height = app.size
    [(_, title)] = app.see("Computers", box=(0, 80, width, round(240 * app.scale)))
    app.see("Gus's Laptop", box=(0, title, width, height))
    app.shot("computers")

    app.click_at(*app.sidebar[FRIENDS])
    [(_, add)] = app.see("Add Friend")
    below = (0, add, width, height)
    assert app.find("View Friend Requests (1)", box=below) and app.find("Gus", box=below)
    app.shot("friends")
    app.click_at(width // 2, round(40 * app.scale))
    app.click_at(*app.sidebar[LOG_OUT])
    app.see("Cancel")
    assert app.find("Log Out", box=(0, height // 2, width, height))
    app.shot("log-out")

    app.click("Cancel")
    app.backend.override("/v2/hosts", 500)
    app.click("Reload")
    app.see_notice("Error [500]")
    app.shot("error")


def test_each_settings_tab_leaves_the_others_readable(app):
    width, height = app.size
    app.click_at(*app.sidebar[SETTINGS])
    row = app.see("Network", box=(0, 80, width, height * 2 // 3))[0][1]
    tabs = (0, row - round(24 * app.scale), width, row + round(24 * app.scale))
    for tab in TABS:
        app.click(tab, box=tabs)
        # The tab's tooltip, under the mouse, must not hide its neighbours.
        hidden = [other for other in TABS if not app.find(other, box=tabs)]
        assert not hidden, f"{tab}'s tooltip hides {hidden}"
        app.shot(f"settings-{tab}")
