"""The settings page: what each control writes, and the files of the tabs that have their own."""

import json

import pytest

from rig.builds import BuildServer
from rig.screen import ALT, CAPS_LOCK, CTRL, ICONS, NUM_LOCK, SHIFT
from rig.usb_controller import UsbController

TALL = (1280, 3000)
RESTART_NOTICE = "You must restart the app"

# By tab: the row's label, what is chosen or (with a line end) typed, what config.json gains, and "restart".
# fmt: off
ROWS = {
    "Client": [
        ("Enhanced Pen", "Off", {"client_enhanced_pen": False}),
        ("Overlay", "Off", {"client_overlay": False}),
        ("Overlay Warnings", "Off", {"client_overlay_warnings": False}),
        ("Swap Command and Ctrl for MacOS", "On", {"client_macos_key_swap": True}),
        ("Window Mode", "Windowed", {"client_windowed": True}),
        ("Decoder", "Software", {"client_decoder_index": 4}),
        ("H.265 (HEVC)", "On", {"client_decoder_h265": True}),
        ("Immersive Mode", "Keyboard", {"client_immersive": 2}),
        ("Renderer", "Vulkan (Experimental)", {"client_renderer": 5}, "restart"),
        ("VSync", "Off", {"client_vsync": False}, "restart"),
    ],
    "Host": [
        ("Hosting Enabled", "Disabled", {"app_host": False}),
        ("Host Name", "My %s ##PC\n", {"host_name": "My%s##PC"}),
        ("Resolution", "Keep Host Resolution", {"server_resolution_x": 65535, "server_resolution_y": 65535}),
        ("Resolution", "1024x768 (4:3)", {"server_resolution_x": 1024, "server_resolution_y": 768}),
        ("Bandwidth Limit", "45 Mbps", {"encoder_bitrate": 45}),
        ("Fallback To Virtual Display", "On", {"host_virtual_monitor_fallback": True}),
        ("Virtual Displays (Beta)", "2", {"host_virtual_monitors": 2}),
        ("Privacy Mode", "On", {"host_privacy_mode": True}),
        ("Virtual Displays (Beta)", "None", {"host_virtual_monitors": None, "host_privacy_mode": None}),
        ("FPS", "144", {"encoder_fps": 144}),
        ("FPS", "60", {"encoder_fps": None}),
        ("Idle Kick Timer", "5\n", {"host_idle_kick_time": 5}),
        ("Idle Kick Timer", "4\n", {"host_idle_kick_time": None}),
        ("Exclusive Input Mode", "On", {"host_exclusive_input": True}),
        ("Echo Selection", "Zoom", {"echo_app_selection": "zoom.exe"}),
        ("Virtual Tablet (Beta)", "On", {"host_virtual_tablet": 1}),
        ("Quality", "Highest Quality", {"encoder_min_qp": 64}),
        ("Echo Cancelling", "Off", {"host_audio_cancel": 0}, "restart"),
        ("Virtual Gamepad Type", "DualSense", {"host_gamepad_type": 3}, "restart"),
        ("Morvek Virtual USB Gamepads (Beta)", "Disabled", {"host_gamepad_mode": 1}, "restart"),
    ],
    "Approved Apps": [("When a guest connects", "On", {"host_require_whitelist": True})],
    "Network": [
        ("Congestion Algorithm", "Old", {"network_cg_level": 0}),
        ("Client Port", "1025\n", {"network_client_start_port": 1025}, "restart"),
        ("Client Port", "1024\n", {"network_client_start_port": None}, "restart"),
        ("Host Start Port", "65534\n", {"network_server_start_port": 65534}, "restart"),
        ("Host Start Port", "65535\n", {"network_server_start_port": None}, "restart"),
        ("UPnP", "Off", {"network_upnp": False}, "restart"),
        ("Audio Codec", "Uncompressed (RAW)", {"network_raw_audio": True}, "restart"),
    ],
    "Secret": [
        ("Environment", "qa.test", {"app_environment": "qa.test"}),
        ("Ignore Downtime", "On", {"ignore_downtime": True}),
        ("Channel", "beta\n", {"app_channel": "beta"}, "restart"),
        ("Channel", "../up\n", {"app_channel": "beta"}, "restart"),
        ("UI Channel", "alpha\n", {"app_ui_channel": "alpha"}, "restart"),
        ("Debug Mode", "On", {"app_debug": True}, "restart"),
    ],
    "Experimental": [
        ("10-Bit Color (Experimental)", "On", {"client_decoder_10bit": True}),
        ("Client - Microphone Passthrough (Experimental)", "On", {"client_mic_passthrough": True}),
        ("Client - Microphone Selection", "Default (Automatic Selection)", {"client_mic_id": "5381"}),
        ("Host - Microphone (Experimental)", "Persistent", {"host_virtual_microphone": 2}),
        ("New UI (HIGHLY EXPERIMENTAL)", "On", {"client_web_ui": True}, "restart"),
    ],
}
# fmt: on


def control(screen, label):
    """The text in a row's control, or the place where it would be."""
    row = screen.see(label)
    return next(iter(screen.beside(label)), row._replace(text="", left=800, right=800, top=row.top + 8))


def change(screen, label, value):
    screen.click(control(screen, label))
    if value.endswith("\n"):
        screen.press("a", CTRL).type(value[:-1]).press("enter")
    else:
        screen.click(value)


@pytest.mark.parametrize("tab", ROWS)
def test_each_row_writes_its_setting(signed_in, tab):
    screen = signed_in(TALL, app_changelog_ver=9).do("staff").do("drivers", major=2, minor=5).open_settings(tab)
    expected = screen.settings
    for label, value, written, *restart in ROWS[tab]:
        change(screen, label, value)
        expected = {key: value for key, value in (expected | written).items() if value is not None}
        assert screen.settings == expected, label
        assert bool(screen.find(RESTART_NOTICE)) == bool(restart), label
        assert value.endswith("\n") or control(screen, label).text == value


def test_devices_are_stored_by_their_ids(signed_in):
    screen = signed_in(TALL).open_settings("Host")
    screen.click(control(screen, "Display"))
    screen.click(screen.texts[-1])
    screen.click(control(screen, "Audio"))
    screen.click(screen.texts[-1])
    assert screen.settings["host_output"][0].isdigit() and screen.settings["host_audio_id"].startswith("{")


def test_an_edit_is_kept_however_its_field_is_left(signed_in):
    screen = signed_in(TALL).open_settings("Network")
    screen.click(control(screen, "Client Port")).press("a", CTRL).type("4000").press("tab")
    screen.press("a", CTRL).type("5000").click(control(screen, "Client Port"))
    screen.press("a", CTRL).type("6000").press("escape")
    assert screen.settings.items() >= {"network_client_start_port": 4000, "network_server_start_port": 5000}.items()
    screen.click("Restart")
    assert screen.asked("RESTART")


def test_an_enforced_setting_cannot_be_changed(signed_in, user):
    user.account["app_config"] = {"encoder_bitrate": {"value": "20"}, "host_name": {"value": "Kiosk"}}
    screen = signed_in(TALL).open_settings("Host")
    change(screen, "Bandwidth Limit", "50 Mbps")
    change(screen, "Host Name", "Mine\n")
    assert [control(screen, label).text for label in ("Bandwidth Limit", "Host Name")] == ["20 Mbps", "Kiosk"]


def test_rows_that_need_a_driver_say_so_and_offer_it(signed_in):
    with BuildServer():
        screen = signed_in(TALL, host_gamepad_type=3).open_settings("Host")
        screen.click("Download Morvek Virtual Display Driver v0.41")
    assert screen.asked("OPEN_URL") == ["https://builds.morvek.test/drivers/morvek-vdd-0.41.exe"]
    assert len(screen.find("Driver not installed")) == 5
    assert control(screen, "Virtual Gamepad Type").text == "Xbox 360"


def test_the_usb_driver_is_asked_for_its_version(signed_in):
    with UsbController() as driver:
        driver.version = 2, 4
        screen = signed_in(TALL, drivers=[driver], host_virtual_microphone=1).open_settings("Experimental")
        screen.see("Requires driver 0.2.5.0 or later")
        change(screen, "10-Bit Color (Experimental)", "On")
        assert "host_virtual_microphone" not in screen.settings

        driver.version = 2, 5
        assert control(screen.click("Host"), "Virtual Tablet (Beta)").text == "Off"
        assert control(screen.click("Experimental"), "Host - Microphone (Experimental)").text == "Off"


# The lock keys are no part of a combination, so a clash is one whichever of them is on, and none is stored.
@pytest.mark.parametrize("locks", [0, NUM_LOCK | CAPS_LOCK])
def test_hotkeys_are_taken_refused_and_cleared(signed_in, locks):
    screen = signed_in(TALL).open_settings("Hotkeys")
    screen.click(control(screen, "Menu")).press("k", locks)
    assert screen.asked("HOTKEYS_OFF") and not screen.asked("HOTKEYS_APPLY")
    assert screen.click("Join with a share link").asked("HOTKEYS_APPLY"), "they stay off in the next connection"
    screen.click(control(screen, "Menu")).press("k", CTRL | ALT | locks)
    screen.click(control(screen, "Chat")).press("d", CTRL | SHIFT | locks).see("already in-use")
    screen.click(control(screen, "Kick All")).press("enter")

    stored = screen.file("hotkey.json")
    assert stored["menu"] == {"key": 0x0E, "mod": 0x140, "global": False} and stored["kick_all"]["key"] == 0
    screen = signed_in(TALL).open_settings("Hotkeys")
    shown = [control(screen, label).text for label in ("Menu", "Chat", "Kick All")]
    assert shown == ["Ctrl+Alt+K", "Ctrl+Shift+C", "Press key combination or Enter to clear."]

    assert screen.click(ICONS["COMPUTERS"]).asked("HOTKEYS_APPLY")


def test_a_gamepad_mapping_reaches_its_file_and_survives_a_restart(signed_in):
    def line(label):
        return [run.text for run in screen.beside(label)]

    screen = signed_in(TALL).open_settings("Gamepad")
    screen.see("No controllers detected.")
    for pad in range(17):
        screen.do("pad", id=pad)
    screen.click("XInput Controller #0")
    assert screen.find("Controller #15") and not screen.find("Controller #16")
    screen.click("XInput Controller #1 (045E/0201)")

    screen.click(screen.beside("A")[-2]).do("pad", id=0, button=5)
    assert line("A")[0] == "Do something..."
    screen.do("pad", id=1, button=5).click(screen.beside("B")[-1])
    screen.click(screen.beside("L Stick Right")[-2]).do("pad", id=1, left_x=-20000)
    screen.click("Copy Map String")
    assert (screen.folder / "gpmap.txt").read_text().splitlines() == [screen.clipboard]

    # The selection must not stay on a controller that has gone.
    for pad in range(1, 17):
        screen.do("unplug", id=pad)
    assert screen.find("Controller #0") and line("A")[1] == "B1"

    screen = signed_in(TALL).open_settings("Gamepad").do("pad", id=1, button=5, left_x=-32768)
    assert [line(label)[:2] for label in ("A", "B")] == [["Pressed", "B5"], ["--", "None"]]
    assert line("L Stick Right")[1] == "V0-"
    screen.click("Reset")
    assert line("A")[1] == "B1" and not (screen.folder / "gpmap.txt").exists()


def test_approving_keeps_an_unreadable_list_aside(signed_in, machine, tmp_path):
    (tmp_path / "whitelist.txt").write_text('{"C:\\\\game.exe": {"title": "Ga')
    machine.start("notepad.exe")
    screen = signed_in(host_require_whitelist=True).open_settings("Approved Apps")
    title = screen.see("Notepad")
    box = title._replace(left=title.left - 60, right=title.left - 40)

    [(path, entry)] = screen.click(box).file("whitelist.txt").items()
    assert path.endswith("notepad.exe") and entry == {"title": title.text, "path": path}
    assert screen.click(box).file("whitelist.txt") == {}
    assert (tmp_path / "whitelist.txt.bak").read_text().endswith('"Ga')


def test_more_approved_applications_than_the_list_shows_are_all_kept(signed_in, tmp_path):
    approved = {f"C:\\{n}.exe": {"title": f"Game %s%n ##{n}", "path": f"C:\\{n}.exe"} for n in range(100)}
    (tmp_path / "whitelist.txt").write_text(json.dumps(approved))
    screen = signed_in(TALL, host_require_whitelist=True).open_settings("Approved Apps")
    assert len(screen.find("Game %s%n ##")) == 64
    title = screen.see("Game")
    screen.click(title._replace(left=title.left - 60, right=title.left - 40))
    assert len(screen.file("whitelist.txt")) == 99
