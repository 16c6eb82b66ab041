"""The overlay's button, its menu, the chat and the watermark."""

from rig.screen import CTRL, ICONS

BUTTON = ICONS["OVERLAY_BUTTON"]
HOTKEY_MENU, HOTKEY_CHAT = 3, 4
OWNER_ROWS = "Add Screens", "Switch Display", "Resolution", "Bandwidth Limit", "Constant FPS", "Send CTRL+ALT+DEL"


def test_the_menu_offers_what_the_host_and_the_user_allow(signed_in):
    screen = signed_in().do("connect").click(BUTTON)
    for connection, offered in [
        ({"owner": True, "displays": ["A", "B"]}, OWNER_ROWS),
        ({"owner": True, "displays": ["A"]}, OWNER_ROWS[2:]),
        ({"owner": True, "displays": ["A"], "host_os": 2}, ("Bandwidth Limit",)),
        ({"owner": False, "displays": ["A", "B"]}, ()),
    ]:
        screen.do("connect", **connection)
        assert tuple(row for row in OWNER_ROWS if screen.find(row)) == offered
    assert len(screen.find("N/A")) == 4 and screen.find("Software H.264 1280x720 4:2:0")


def test_each_choice_reaches_the_application(signed_in):
    screen = signed_in().do("connect", owner=True, displays=["Left %s%n ##1", "Right %s%n ##2"])
    for rows, field, value in [
        (("Resolution", "Keep Host Resolution"), "size", [65535, 65535]),
        (("Bandwidth Limit", "35 Mbps"), "bitrate", 35),
        (("Constant FPS",), "full_fps", 1),
        (("Switch Display", "Right %s%n ##2"), "output", "1"),
    ]:
        assert screen.click(BUTTON, *rows).asked("STREAM_SETTINGS")[-1][0][field] == value
    assert screen.asked("STREAM_SETTINGS")[-1][1] == {"size": [0, 0], "bitrate": 10, "output": "0", "full_fps": 0}

    for rows, request in [
        (("Add Screens", "Screen 2"), ("SCREEN", [1, 1])),
        (("Fullscreen",), ("WINDOW_MODE", None)),
        (("Sound ON",), ("SOUND_TOGGLE", None)),
        (("Send CTRL+ALT+DEL",), ("CTRL_ALT_DEL", None)),
        (("Disconnect",), ("DISCONNECT", None)),
    ]:
        assert screen.click(BUTTON, *rows).requests[-1] == request

    screen.click(BUTTON, "Codec", "Prefer H.265", BUTTON, "Decoder", "Software", BUTTON, "Prefer 4:4:4 Color")
    chosen = {"client_decoder_h265": True, "client_decoder_index": 4, "client_decoder_444": True}
    assert screen.settings.items() >= chosen.items()


def test_the_button_is_clicked_dragged_and_hidden(signed_in):
    screen = signed_in().do("connect", owner=True)
    x, y = screen.see(BUTTON).centre
    assert screen.drag((x, y), (x + 3, y)).find("Hide Button") and screen.takes_input
    assert not screen.click(BUTTON).find("Hide Button")
    assert not screen.do("move", x=600, y=400).takes_input

    dropped = screen.drag((x, y), (2000, 400)).see(BUTTON)
    assert dropped.centre == (1260, 400) and not screen.find("Hide Button")
    screen = signed_in().do("connect", owner=True)
    assert screen.see(BUTTON) == dropped

    # The whole menu is on screen, and the chat keeps out of the button's way.
    assert screen.click(BUTTON).see("Disconnect").right < dropped.left
    assert screen.do("chat", text="hello").see("hello").left < 100
    assert not screen.click("Hide Button").find(BUTTON)
    assert screen.do("hotkey", id=HOTKEY_MENU).find("Hide Button")


def test_the_chat_sends_keeps_and_copies_lines(signed_in):
    screen = signed_in().do("connect").do("hotkey", id=HOTKEY_CHAT).press("enter").type("%s%n ##").press("enter")
    assert screen.asked("CHAT_SEND") == ["%s%n ##"] and screen.takes_input

    for n in range(40):
        screen.do("chat", text=f"Gus: %s%n ##{n}")
    screen.do("chat", text="Alert: not to be copied", kind=2).click("Alert: not to be copied", "Gus: %s%n ##39")
    assert screen.asked("CLIPBOARD_COPY") == ["%s%n ##39"] and screen.find("Line copied to clipboard.")

    screen.type("two").press("enter", CTRL).type("\nlines").press("enter").press("escape")
    assert screen.asked("CHAT_SEND")[1:] == ["two\nlines"] and not screen.takes_input


def test_the_hosts_watermark_names_the_user_by_the_whole_unsigned_id(signed_in):
    screen = signed_in().do("connect", name="Ulla", user_id=2**32 - 1, watermark="Studio")
    assert screen.see("Studio") and screen.see("Ulla#4294967295")
