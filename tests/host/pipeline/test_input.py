"""What a real window on the host gets of the input of scripted guests."""

import json

from rig import media
from rig.control import Message, Type, client_config
from rig.paths import program, windows_path
from rig.qdp import AUDIO
from rig.wait import wait_until

A, B, Z, PAUSE, UP_ARROW, LEFT_CTRL, RIGHT_SHIFT = 4, 5, 29, 72, 82, 224, 229
CTRL_HELD, CAPS_LOCK_ON = 0x40, 0x2000
LEFT, MIDDLE, RIGHT, X1, X2 = range(1, 6)
TOUCHING, DOUBLE_CLICK = 0x02, 0x80


def key(code, pressed, modifiers=0):
    return Message(Type.KEY, code, modifiers, pressed)


def button(number, pressed):
    return Message(Type.MOUSE_BUTTON, number, pressed)


def move_to(x, y):
    return Message(Type.MOUSE_MOTION, 0, x, y)


def pen(x, y, flags, pressure=0, tilt=(0, 0)):
    return Message(Type.PEN, x << 16 | y, pressure << 16, (tilt[0] & 0xFF) << 16 | (tilt[1] & 0xFF) << 8 | flags)


EVERY_KIND = [key(A, 1), key(A, 0), button(LEFT, 1), button(LEFT, 0), Message(Type.MOUSE_WHEEL, 0, 120), pen(9, 9, 2)]


def gets(window, *expected):
    """These are the next things that reach the window, apart from motion."""
    assert [window.expect(r"^input (.*)")[1] for _ in expected] == list(expected)


def got_nothing(window, witness):
    """A key of a guest that may type is the first thing to arrive."""
    witness.tell(key(Z, 1), key(Z, 0))
    gets(window, "key 5A down", "key 5A up")


def pointer_reaches(window, x, y):
    window.expect(rf"^pointer {x} {y}$")


def state(window):
    window.send("state")
    return window.expect(r"^state (.*)")[1]


def driving(host, name):
    """An admitted guest whose stream is running, so that positions have a screen to refer to."""
    guest = host.admit(name)
    guest.next_frame()
    return guest


def test_keys_buttons_wheel_and_motion_reach_the_window(machine, start_host, start_window):
    # The machine is shared: the pointer may be anywhere, even where the guest is about to move it.
    machine.xdotool("mousemove", 300, 200)
    window = start_window()
    guest = driving(start_host(), "Ada")

    guest.tell(key(B, 0), key(50, 1), key(300, 1), button(RIGHT, 0), button(6, 1))
    for code, virtual_key in (A, 0x41), (UP_ARROW, 0x26), (RIGHT_SHIFT, 0x10), (PAUSE, 0x13):
        guest.tell(key(code, 1), key(code, 0))
        gets(window, f"key {virtual_key:02X} down", f"key {virtual_key:02X} up")

    guest.tell(move_to(300, 200))
    pointer_reaches(window, 300, 200)
    guest.tell(Message(Type.PACKED_MOTION, 0, 150 << 16 | 500))
    pointer_reaches(window, 500, 150)
    guest.tell(Message(Type.MOUSE_MOTION, 1, -4, 3))
    pointer_reaches(window, 496, 153)

    for number, name in enumerate(["left", "middle", "right", "x1", "x2"], LEFT):
        guest.tell(button(number, 1), button(number, 0))
        gets(window, f"{name} down", f"{name} up")
    guest.tell(Message(Type.MOUSE_WHEEL, 240, -120))
    gets(window, "wheel -120", "hwheel 240")

    # A game has hidden the cursor: positions count only by their differences.
    window.send("hide")
    state(window)
    guest.tell(move_to(10, 10), move_to(14, 13))
    pointer_reaches(window, 500, 156)


def test_nothing_arrives_before_admission_or_without_permission(start_host, start_window):
    window = start_window()
    host = start_host()
    witness = driving(host, "Ada")

    stranger = host.connect("Eve")
    stranger.tell(*EVERY_KIND, client_config())
    stranger.sync()
    got_nothing(window, witness)

    viewer = host.admit("Bob", keyboard=False, mouse=False)
    viewer.tell(*EVERY_KIND)
    viewer.sync()
    got_nothing(window, witness)

    host.command(f"permit {viewer.id} 0 1")
    viewer.tell(*EVERY_KIND[:4])
    gets(window, "left down", "left up")


def test_an_unapproved_program_is_the_owners_alone(machine, start_host, start_window):
    media.play_tone(machine, 440)
    window = start_window()
    host = start_host(require_whitelist=1)
    owner, guest = driving(host, "Olive"), host.admit("Bob")

    guest.expect(Type.VIDEO_PAUSED, a=1)
    guest.tell(*EVERY_KIND)
    owner.peer.receive(AUDIO)
    guest.sync()
    got_nothing(window, owner)
    assert not guest.frames() and not guest.peer.received(AUDIO)

    host.command("approve " + json.dumps({windows_path(program("host/pipeline/window_probe")): {}}))
    guest.expect(Type.VIDEO_PAUSED, a=0)
    assert guest.next_frame().key and guest.peer.receive(AUDIO)
    guest.tell(key(A, 1), button(LEFT, 1))
    gets(window, "key 41 down", "left down")

    # With every stream closed no frame is looked at, and the rule still holds. What went down comes up.
    for each in (owner, guest):
        each.tell(Message(Type.STREAM_STATE, 0, 0))
        each.sync()
    host.command("approve {}")
    guest.tell(key(B, 1), button(RIGHT, 1), button(LEFT, 0))
    gets(window, "key 41 up", "left up")
    got_nothing(window, owner)

    # So does a change of the setting.
    host.command("set require_whitelist 0")
    got_nothing(window, guest)
    host.command("set require_whitelist 1")
    guest.tell(*EVERY_KIND)
    guest.sync()
    got_nothing(window, owner)


def test_nothing_stays_down(start_host, start_window):
    window = start_window()
    host = start_host()
    before = state(window)
    endings = [
        lambda guest: guest.tell(Message(Type.INPUT_RESET)),
        lambda guest: host.command(f"permit {guest.id} 0 0"),
        lambda guest: host.command(f"kick {guest.id}"),
        lambda guest: guest.tell(Message(Type.DISCONNECT)),
        lambda guest: host.command("stop 4"),
    ]
    for end in endings:
        guest = host.admit("Ada")
        guest.tell(key(LEFT_CTRL, 1, CTRL_HELD), key(PAUSE, 1, CTRL_HELD), button(X2, 1), key(A, 1, CTRL_HELD))
        window.expect("input key 41 down")
        assert len(state(window).split()) > len(before.split()) + 3
        end(guest)
        wait_until(lambda: state(window) == before)


def test_caps_lock_follows_the_guest_until_it_leaves(start_host, start_window):
    window = start_window()
    guest = start_host().admit("Ada")
    guest.tell(key(A, 1, CAPS_LOCK_ON), key(A, 0, CAPS_LOCK_ON))
    gets(window, "key 14 down", "key 14 up", "key 41 down", "key 41 up")
    assert "caps=1" in state(window)

    guest.tell(Message(Type.DISCONNECT))
    wait_until(lambda: "caps=0" in state(window))


def test_exclusive_input_gives_the_mouse_to_one_at_a_time(start_host, start_window):
    window = start_window()
    host = start_host(exclusive_input=1, exclusive_timeout=600_000)
    first, second, owner = driving(host, "Ada"), host.admit("Bob"), host.admit("Olive")

    first.tell(button(LEFT, 1))
    gets(window, "left down")
    second.tell(button(RIGHT, 1), pen(300, 200, TOUCHING))
    second.sync()
    got_nothing(window, second)

    owner.tell(button(MIDDLE, 1))
    gets(window, "left up", "middle down")


def test_the_real_mouse_takes_over(machine, start_host, start_window):
    window = start_window()
    guest = driving(start_host(exclusive_input=1, exclusive_timeout=600_000), "Ada")
    guest.tell(button(LEFT, 1))
    gets(window, "left down")

    def released():
        for x in (100, 200):
            machine.xdotool("mousemove", x, 100)
        return "input left up" in window.lines

    wait_until(released)
    gets(window, "left up")
    guest.tell(button(RIGHT, 1))
    got_nothing(window, guest)


def test_a_pen_that_cannot_be_made_becomes_a_mouse_and_spares_the_others(start_host, start_window):
    window = start_window()
    host = start_host(hooks=["synthetic_pointer"])
    artist, latecomer = driving(host, "Ada"), host.admit("Bob")

    artist.tell(pen(100, 50, TOUCHING, 512, (-30, 45)))
    host.expect("pen touches 103 53 pressure 512 tilt -30 45")

    latecomer.tell(pen(300, 200, TOUCHING))
    host.expect("Falling back to pen-to-mouse")
    pointer_reaches(window, 300, 200)
    latecomer.tell(pen(300, 200, 0))
    gets(window, "left down", "left up")

    artist.tell(pen(7, 7, TOUCHING | DOUBLE_CLICK), Message(Type.DISCONNECT))
    steps = [host.expect(r"^pen (\w+)")[1] for _ in range(5)]
    assert steps == ["touches", "hovers", "touches", "hovers", "destroyed"]


def test_a_pen_lands_only_on_approved_windows_and_only_on_its_output(start_host, start_window):
    window = start_window()
    host = start_host(hooks=["synthetic_pointer"], require_whitelist=1)
    host.command("approve " + json.dumps({windows_path(program("host/pipeline/window_probe")): {}}))
    # The owner's stream runs whatever is in front, and gives the output that positions refer to.
    frame = driving(host, "Olive").next_frame()
    width, height = frame.width, frame.height
    guest = host.admit("Bob")

    # The approved window in front covers the left half; the desktop beside it is no approved program's.
    window.send(f"place 0 0 {width // 2} {height}")
    state(window)
    guest.tell(pen(10, 10, TOUCHING), pen(10, 10, 0), pen(width * 3 // 4, 10, TOUCHING | DOUBLE_CLICK))
    guest.sync()
    assert [line for line in host.process.lines if line.startswith("pen ")] == [
        "pen touches 13 13 pressure 0 tilt 0 0",
        "pen hovers 13 13 pressure 0 tilt 0 0",
    ]

    window.send(f"place 0 0 {width} {height}")
    state(window)
    guest.tell(pen(60_000, 60_000, TOUCHING))
    host.expect(f"pen touches {width - 1} {height - 1} ")
