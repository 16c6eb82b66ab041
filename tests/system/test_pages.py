"""Friends, log-out and the overlay, in the shipped programs."""

import json

from rig.app import App
from rig.duplication import Duplication
from rig.sdk import CONNECT_RESULT, DISCONNECTED
from rig.wait import wait_until

# Icons, which cannot be found by a text: the sidebar's in a window that fills the screen, and the overlay's button.
SETTINGS, FRIENDS, LOG_OUT, OVERLAY_BUTTON = (33, 296), (33, 358), (33, 482), (97, 78)
POPUP, DIALOG, MENU, SUBMENU = (64, 300, 340, 600), (360, 110, 920, 630), (120, 50, 420, 720), (410, 100, 620, 720)
NOTICE_BUTTON = 976, 81
CHAT, KICKED = 0, 5


def filling_the_screen(app, *arguments):
    app.start(*arguments).resize(1280, 720)
    app.see("Computers", box=(100, 90, 600, 170))
    return app


def test_two_users_become_friends_and_connect_under_the_permissions_given(new_machine, world):
    backend, olive = world.backend, world.owner
    gus = backend.add_user("Gus")
    client = filling_the_screen(App(new_machine(), app_host=False).remember(backend.open_session(gus)))
    client.click_at(*FRIENDS)
    client.click("Add Friend", box=POPUP)
    client.see("No results", box=DIALOG)
    client.type("oli")
    client.click_at(840, client.see(f"Olive#{olive.id}", box=DIALOG)[0][1])
    wait_until(lambda: backend.friend_requests, "the request")

    session = backend.open_session(olive)
    host = filling_the_screen(App(new_machine(), host_name="Studio").remember(session))
    host.click_at(*FRIENDS)
    host.click("View Friend Requests", box=POPUP)
    host.click("INCOMING", box=DIALOG, offset=(74, 0))
    host.see("No pending friend requests", box=DIALOG)
    host.click_at(892, 150)
    host.click_at(*FRIENDS)
    host.click("Gus", box=POPUP)
    for toggle, right in ("Keyboard Control", "keyboard"), ("your approval", "skip_approval"):
        host.click(toggle, box=DIALOG)
        wait_until(lambda: olive.friends[gus][right], right)
    host.click("Close", box=DIALOG)

    client.click("Reload", box=(1000, 200, 1280, 260))
    client.click("Connect", box=(160, 480, 460, 600))
    link = world.signaling.link(session, "host")
    [guest] = wait_until(lambda: link.payloads("conn_update")[-1]["guests"], "Gus to be let in unasked")
    assert (guest["gamepad"], guest["keyboard"], guest["mouse"]) == (True, True, False)

    assert client.quit() == 0
    wait_until(lambda: not link.payloads("conn_update")[-1]["guests"], "Gus to leave")
    host.click_at(*LOG_OUT)
    host.click("Log Out", box=POPUP, which=-1)
    wait_until(lambda: session.id not in backend.sessions and not backend.hosts, "the session to end")
    assert not (host.data / "user.bin").exists() and host.quit() == 0
    host.start().see("Forgot your password?")


def test_the_overlay_steers_the_host_and_keeps_its_clicks(new_machine, world, tmp_path):
    session = world.backend.open_session(world.owner)
    host = App(new_machine()).remember(session).start(env=Duplication(tmp_path, outputs=2).env)
    client = filling_the_screen(App(new_machine(), app_host=False).remember(world.backend.open_session(world.owner)))

    client.click_at(*SETTINGS)
    client.click("Hotkeys", box=(100, 210, 900, 250))
    client.click("Ctrl+Shift+C", box=(680, 340, 1060, 640))
    client.press("ctrl+alt+k")
    wait_until(lambda: json.loads((client.data / "hotkey.json").read_text())["chat"]["key"] == 0x0E, "the hotkey")
    assert client.quit() == 0

    client.start(f"peer_id={session.peer_id}")
    host.logged("encode_y")
    client.see("Reload", box=(600, 200, 960, 320))
    client.fills_the_screen()
    parked = host.machine.pointer()

    def choose(row, choice):
        client.click_at(*OVERLAY_BUTTON)
        client.click(row, box=MENU)
        client.click(choice, box=SUBMENU)

    choose("Bandwidth Limit", "35 Mbps")
    wait_until(lambda: host.settings.get("encoder_bitrate") == 35, "the bandwidth")
    choose("Resolution", "Keep Host Resolution")
    wait_until(lambda: host.settings.get("server_resolution_x") == 65535, "the resolution")

    other = world.client(host.machine)
    assert other.connect(peer=session.peer_id) == 0 and other.event("status", kind=CONNECT_RESULT)["code"] == 0
    chat = (820, 30, 1260, 270)
    client.press("ctrl+alt+k")
    wait_until(lambda: max(client.machine.screenshot().getpixel((1200, 245))[:3]) > 32, "the chat's field")
    client.type("%s%n ##\n")
    other.event("user_data", id=CHAT, text="Olive: %s%n ##")
    other.send(id=CHAT, text="%s%n ## heard you")
    client.see("heard you", box=chat)
    client.press("Escape")

    # Input arrives in order, so any that had leaked would be there by now.
    assert host.machine.pointer() == parked

    client.click_at(*OVERLAY_BUTTON)
    client.click("Kick", box=MENU)
    assert other.event("status", kind=DISCONNECTED)["code"] == KICKED

    client.click("Add Screens", box=MENU)
    client.click("Screen 2", box=SUBMENU)
    second = client.window("Morvek - Screen 2")
    host.logged("[1] FPS")
    client.machine.activate(second)
    client.press("ctrl+shift+m")
    # The row below this one is "Close Screen", whose red is hard to read.
    client.click("Send CTRL+ALT+DEL", offset=(0, 33))
    wait_until(lambda: not client.machine.windows("Morvek - Screen 2"), "the second screen to close")
    assert client.machine.windows("Morvek")


def test_a_link_from_the_server_that_is_no_web_page_is_not_opened(new_machine, backend):
    notice = {"display": True, "message": "Back soon", "link_title": "Status", "link_url": r"C:\windows\notepad.exe"}
    backend.public["/data/notifications/downtime.json"] = notice
    app = App(new_machine(), app_host=False).remember(backend.open_session(backend.add_user("Gus"))).start()
    app.resize(1280, 720)
    app.see_notice("Back soon")
    app.click_at(*NOTICE_BUTTON)
    app.logged("Refused to open")
