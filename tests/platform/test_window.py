"""A real window on a real X server, driven from outside."""

import os
import signal
import subprocess
import threading
import time

import pytest
from Xlib import X, display

from rig.wait import wait_until
from rig.window_probe import WindowProbe

LSHIFT, LCTRL, LWIN = 0x01, 0x04, 0x40
ESCAPE, A, G, M, LEFT, WIN_KEY = 0x01, 0x1E, 0x22, 0x32, 0x14B, 0x15B
PRINT_SCREEN, KEYPAD_SLASH = 0x137, 0x135
APP, GLOBAL = 0, 1


def open_probe(machine, taskbar=(0, 0)):
    """With the stand-in that lays out the desktop around a taskbar of that thickness at the left and the top."""
    probe = WindowProbe(machine, hooks=["workspace"], env={"RIG_TASKBAR": "%d %d" % taskbar})
    machine.activate(machine.windows("probe")[0])
    return probe


@pytest.fixture
def probe(machine):
    probe = open_probe(machine)
    yield probe
    assert probe.process.wait() == 0


def point_at(machine, probe, x, y):
    left, top = map(int, probe("origin").split())
    # The first move after a change of state is dropped on purpose.
    for step in range(4):
        machine.xdotool("mousemove", "--sync", left + x + 3 - step, top + y)
        probe("active")
    wait_until(lambda: f"motion {x} {y}" in probe.events("motion"), "the pointer")


def test_keys_come_as_scan_codes_with_modifiers_and_as_text(machine, probe):
    machine.xdotool("key", "a", "shift+a", "Left", "ctrl+shift+Left")
    for line in [
        f"key {A} 1 0 65",
        "text a",
        f"key {A} 0 0 65",
        f"key {A} 1 {LSHIFT} 65",
        "text A",
        f"key {LEFT} 1 0 37",
        f"key {LEFT} 1 {LSHIFT | LCTRL} 37",
    ]:
        probe.expect(f"^{line}$")


def test_closing_only_asks(machine, probe):
    machine.xdotool("key", "alt+F4")  # The window manager takes it, and asks the window to close.
    probe.expect("^close$")
    assert probe("active") == "1"


def test_alt_f4_waits_for_a_slow_window_manager_to_give_the_window_the_keyboard(machine, probe):
    # A window that no window manager handles, as a menu, has the keyboard, so that no window is active.
    connection = display.Display(machine.display)
    root = connection.screen().root
    menu = root.create_window(0, 0, 8, 8, 0, X.CopyFromParent, override_redirect=True)
    menu.map()
    menu.set_input_focus(X.RevertToParent, X.CurrentTime)
    active = connection.intern_atom("_NET_ACTIVE_WINDOW")
    wait_until(lambda: not root.get_full_property(active, X.AnyPropertyType).value[0], "no window to be active")

    # The window manager answers late, as on a loaded machine.
    window_manager = machine.window_manager.popen.pid
    os.kill(window_manager, signal.SIGSTOP)
    try:
        pressing = threading.Thread(target=machine.press_in, args=(machine.windows("probe")[0], "alt+F4"))
        pressing.start()
        time.sleep(0.5)
    finally:
        os.kill(window_manager, signal.SIGCONT)
    pressing.join()
    connection.close()
    probe.expect("^close$")


def test_buttons_and_wheels(machine, probe):
    point_at(machine, probe, 120, 80)
    for x_button, button in [(1, 1), (3, 2), (2, 3), (8, 4), (9, 5)]:
        machine.xdotool("mousedown", x_button)
        probe.expect(f"^button {button} 1 120 80$")
        machine.xdotool("mouseup", x_button)
        probe.expect(f"^button {button} 0 ")
    for x_button, deltas in [(4, "0 120"), (5, "0 -120"), (6, "-120 0"), (7, "120 0")]:
        machine.xdotool("click", x_button)
        probe.expect(f"^scroll {deltas}$")


def test_relative_mode_reports_deltas_until_it_is_left(machine, probe):
    point_at(machine, probe, 300, 200)
    probe("relative", 1)

    def moved_by(x, y):
        machine.xdotool("mousemove_relative", "--", x, y)
        return f"delta {x} {y}" in probe.events("delta")

    wait_until(lambda: moved_by(40, -25), "a delta")
    wait_until(lambda: moved_by(-700, 9), "a delta that reaches beyond the window")
    machine.xdotool("click", 1)
    probe.expect("^button 1 1 300 200$")

    probe("relative", 0)
    point_at(machine, probe, 50, 60)


def test_an_app_hotkey_replaces_its_key_events(machine, probe):
    probe("hotkey", APP, LCTRL | LSHIFT, M, 7)
    machine.xdotool("keydown", "ctrl+shift", "key", "m", "keyup", "ctrl+shift", "key", "a")
    probe.expect("^hotkey 7$")
    probe.expect(f"^key {A} 0")
    assert not [line for line in probe.events("key") if line.startswith(f"key {M} ")]

    probe("hotkey", APP, LCTRL | LSHIFT, M, 0)
    machine.xdotool("key", "ctrl+shift+m")
    probe.expect(f"^key {M} 1 {LCTRL | LSHIFT} ")


def test_a_global_hotkey_can_be_replaced_and_suppressed(machine, probe):
    probe("hotkey", GLOBAL, LCTRL, G, 3)
    probe("hotkey", GLOBAL, LCTRL, G, 4)
    machine.xdotool("key", "ctrl+g")
    probe.expect("^hotkey 4$")
    # Without their prefix, these would be the keypad's asterisk and the slash beside the right Shift.
    for key, name, id in [(PRINT_SCREEN, "Print", 5), (KEYPAD_SLASH, "KP_Divide", 6)]:
        probe("hotkey", GLOBAL, LCTRL, key, id)
        machine.xdotool("key", f"ctrl+{name}")
        probe.expect(f"^hotkey {id}$")

    probe("global_hotkeys", 0)
    machine.xdotool("key", "ctrl+g", "a")
    probe.expect(f"^key {A} 0")
    assert probe.events("hotkey") == ["hotkey 4", "hotkey 5", "hotkey 6"]


def test_the_keyboard_grab_outlasts_other_changes_of_state(machine, probe):
    probe("grab_keyboard", 1)
    for cursor in (1, 2):
        probe("cursor", cursor)
        machine.xdotool("key", "Super_L", "Escape")
        for line in [f"{WIN_KEY} 1 {LWIN} 0", f"{WIN_KEY} 0 0 0", f"{ESCAPE} 1 0 0", f"{ESCAPE} 0 0 0"]:
            probe.expect(f"^key {line}$")

    probe("grab_keyboard", 0)
    machine.xdotool("key", "Escape")
    probe.expect(f"^key {ESCAPE} 1 0 27$")


def test_the_clipboard_goes_both_ways_and_only_others_raise_its_event(machine, probe):
    probe("copy", "näh ✓")
    paste = ["xclip", "-out", "-selection", "clipboard"]
    wait_until(lambda: subprocess.run(paste, env=machine.env, capture_output=True).stdout.decode() == "näh ✓")
    probe("active")
    assert not probe.events("clipboard")

    owner = machine.start_native("xclip", "-quiet", "-selection", "clipboard")
    owner.popen.stdin.write("fern ☂".encode())
    owner.popen.stdin.close()
    # The bridge to X takes the clipboard over once, and gives up when it is open elsewhere, so nothing reads it
    # before the event says the change has come through.
    wait_until(lambda: probe.events("clipboard"), "the event")
    probe.wait_for("paste", "fern ☂")
    assert probe("paste_while_held", 40) == "fern ☂"


@pytest.mark.parametrize("maximized", [False, True])
def test_fullscreen_and_hiding_give_the_window_back_as_it_was(machine, probe, maximized):
    probe.wait_for("frame", "0 200 150 640 400")
    if maximized:
        probe("maximize")
    frame = f"{4 * maximized} 200 150 640 400"
    probe.wait_for("frame", frame)

    def as_it_was():
        width, height = map(int, probe("size").split())
        sized = width > 1200 and height < machine.height if maximized else (width, height) == (640, 400)
        return sized and probe("frame") == frame and probe("active") == "1"

    probe("fullscreen", 1)
    probe.wait_for("size", f"{machine.width} {machine.height}")
    probe.wait_for("origin", "0 0")
    probe("fullscreen", 0)
    wait_until(as_it_was)

    probe("activate", 0)
    assert probe("active") == "0"
    probe("activate", 1)
    wait_until(as_it_was)


@pytest.mark.parametrize("taskbar", [(0, 48), (64, 0)], ids=["top", "left"])
def test_a_frame_is_placed_within_the_work_area_beside_the_taskbar(machine, taskbar):
    """The frame's place is counted from the work area's corner, and the window's placement from there too."""
    probe = open_probe(machine, taskbar)
    probe.wait_for("frame", "0 200 150 640 400")
    probe.wait_for("origin", f"{200 + taskbar[0]} {150 + taskbar[1]}")
    assert probe.process.wait() == 0


def test_a_window_takes_the_size_suggested_for_a_monitor_of_another_scale(probe):
    probe.wait_for("frame", "0 200 150 640 400")
    probe("dpi_changed", 100, 50, 1060, 650)
    probe.wait_for("outer", "100 50 960 600")


def test_the_rig_finds_a_window_while_others_come_and_go(machine):
    """The system tests see a window shown or gone through this search, which walks every window there is."""
    machine.start_native("xev", "-name", "kept")
    wait_until(lambda: machine.windows("kept"), "the kept window")
    done = threading.Event()

    def come_and_go():
        while not done.is_set():
            passing = subprocess.Popen(["xev", "-name", "passing"], env=machine.env, stdout=subprocess.DEVNULL)
            time.sleep(0.02)
            passing.kill()
            passing.wait()

    churn = threading.Thread(target=come_and_go)
    churn.start()
    try:
        missed = sum(not machine.windows("kept") for _ in range(200))
    finally:
        done.set()
        churn.join()
    assert missed == 0


def test_the_first_key_pressed_on_a_new_machine_changes_no_keyboard_mapping(new_machine):
    """A window manager takes a change of mapping for a new keyboard layout and drops and grabs again all its bindings,
    so that a key pressed in between passes them by: Alt+F4 came to the program instead."""
    machine = new_machine()
    connection = display.Display(machine.display)
    connection.sync()
    machine.xdotool("key", "shift")
    # xdotool has waited for the server to take the key, and a mapping change is told to every client as it is made.
    connection.sync()
    told = [connection.next_event() for _ in range(connection.pending_events())]
    connection.close()
    assert [event for event in told if event.type == X.MappingNotify] == []
