"""Guests coming and going, their requests, and the hosting run around them."""

import json
import threading

from rig import signaling
from rig.control import Message, Type, client_config, text_message, user_data
from rig.guest import CHAT, CLIPBOARD, DISPLAYS, DISPLAYS_REQUEST, KICK, SAS, SETTINGS, SETTINGS_REQUEST, WATERMARK
from rig.ice import Creds
from rig.qdp import CONTROL
from rig.wait import wait_until

HOST_STOPPED, KICKED, DECLINED, HOST_FULL, IDLE, NOT_ADMITTED = 4, 5, 8, 11, 12, -13015
ACTIVE, DISCONNECTED = 0, 4
CONNECTING = 2
NEW_SETTINGS = json.dumps({"virtualTablet": 1, "video": []})

MALFORMED = [
    b"",
    bytes(12),
    Message(200),
    Message(Type.USER_DATA, 0xFFFFFFFF, CHAT, 0, b"huge\0"),
    Message(Type.USER_DATA, 0xFFFFFFF3, CHAT, 0, b"wraps to 0\0"),
    Message(Type.USER_DATA, 7, CHAT, 0, b"short\0"),
    Message(Type.USER_DATA, 6, CHAT, 0, b"no NUL"),
    Message(Type.CLIENT_CONFIG, 0x7FFFFFFF, 0, 0, b"{}\0"),
    text_message(Type.CLIENT_CONFIG, '{"_version": 1}'),
    text_message(Type.CLIENT_CONFIG, "[" * 5000),
    Message(Type.STREAM_STATE, 3, 1),
    Message(Type.STREAM_REQUEST, 255, -1, 1),
    Message(Type.LATENCY, 1, 1, 200),
    Message(Type.PACKED_MOTION, 7 << 1, 0),
    Message(Type.PEN, 0, 0, 0xFF << 24),
    Message(Type.KEY, -1, 0, 1),
    Message(Type.GAMEPAD_STATE, payload=b"x"),
    Message(Type.GAMEPAD_REPORT, 0xFFFFFFFF),
    Message(Type.DEVICE_REPORT, 5000, 0, 0xF055F055, bytes(5000)),
    Message(Type.GUEST_LIST, 3, 0, 0, b"[]\0"),
]
FOR_OWNERS = [user_data(SETTINGS, NEW_SETTINGS), user_data(KICK, "1"), user_data(SAS)]
FOR_THE_ADMITTED = [user_data(CHAT, "psst"), user_data(CLIPBOARD, "planted"), Message(Type.STREAM_STATE, 1, 1)]


def events(host):
    return [line for line in host.process.lines if line.startswith("event ")]


def texts(messages, id):
    return [message.text for message in messages if (message.type, message.b) == (Type.USER_DATA, id)]


def test_hostile_messages_do_nothing(start_host, duplication):
    host = start_host(max_clients=2)
    host.command("share 1")
    witness = host.admit("Ada")
    guest = host.admit("Bob", keyboard=False, mouse=False)
    host.expect("event joined Bob")
    witness.next_frame()
    before = events(host)

    guest.tell(*MALFORMED, *FOR_OWNERS, user_data(CLIPBOARD, "planted"), user_data(WATERMARK, "x"), client_config())
    stranger = host.connect("Olive")
    stranger.tell(*MALFORMED, *FOR_OWNERS, *FOR_THE_ADMITTED, client_config())
    assert stranger.expect(Type.DISCONNECT).a == HOST_FULL

    host.expect(f"event left Olive {HOST_FULL}")
    guest.sync()
    assert events(host)[len(before) :] == ["event notice |Olive#1001 disconnected.", f"event left Olive {HOST_FULL}"]
    (chat,) = texts(witness.sync(), CHAT)
    assert chat.startswith("Bob: sync")
    assert "CallNamedPipe" not in host.process.output
    assert duplication.opened - duplication.closed <= 1 and witness.next_frame()


def test_guests_meet_and_the_owner_is_obeyed(start_host):
    host = start_host()
    host.command("watermark Confidential")
    owner = host.admit("Olive")
    host.expect(r"event notice Olive#1001 connected\.\|Toggle input")
    assert owner.expect_text(WATERMARK) == "Confidential"

    guest = host.admit("Bob", keyboard=False)
    assert [(each["name"], each["owner"], each["perms"]["keyboard"]) for each in guest.guest_list] == [
        ("Olive", True, True),
        ("Bob", False, False),
    ]
    guest.tell(user_data(CHAT, "grüße"), user_data(SETTINGS_REQUEST), user_data(DISPLAYS_REQUEST))
    assert owner.expect_text(CHAT) == "Bob: grüße"
    assert json.loads(guest.expect_text(SETTINGS))["video"][0]["encoderMaxBitrate"] == 10
    assert [set(display) for display in json.loads(guest.expect_text(DISPLAYS))] == [{"name", "adapterName", "id"}]

    owner.tell(user_data(SETTINGS, NEW_SETTINGS))
    assert json.loads(host.expect("event settings (.*)")[1])["virtualTablet"] == 1
    owner.tell(user_data(SAS), user_data(KICK, str(guest.id)))
    host.expect("'CallNamedPipe' failed")
    guest.expect(Type.DISCONNECT, a=KICKED)

    owner.tell(Message(Type.DISCONNECT))
    host.expect("event left Olive 0")
    assert Type.DISCONNECT not in {Message.parse(data).type for data in owner.peer.received(CONTROL)}


def test_a_guest_that_takes_nothing_more_keeps_nobody_from_the_chat(start_host):
    host = start_host()
    stalled, talker = host.admit("Ada"), host.admit("Bob")
    stalled.peer.mute = True

    # Together these are more than a control channel holds unacknowledged, and the stalled guest is told first.
    lines = [f"{index}" + "." * 700_000 for index in range(10)]
    talker.tell(*(user_data(CHAT, line) for line in lines))
    assert [talker.expect_text(CHAT) for _ in lines] == [f"Bob: {line}" for line in lines]


def test_a_flood_of_user_data_holds_up_nobody_but_its_sender(start_host):
    host = start_host()
    owner, flooder = host.admit("Olive"), host.admit("Bob", keyboard=False, mouse=False)
    done = threading.Event()

    # Faster than the host's events are taken, for as long as the others come and go. Nobody answers this id.
    def flood():
        while not done.wait(0.05):
            flooder.tell(*[user_data(99, "x")] * 200)

    flooding = threading.Thread(target=flood)
    flooding.start()
    try:
        guest = host.admit("Ada")
        host.expect("event joined Ada")
        owner.tell(user_data(KICK, str(guest.id)))
        guest.expect(Type.DISCONNECT, a=KICKED)
        host.expect(f"event left Ada {KICKED}")
    finally:
        done.set()
        flooding.join()
    assert "Failed to push host event" not in host.process.output


def test_the_clipboard_is_shared_only_while_sharing_is_on(start_host, start_window):
    window = start_window()
    host = start_host()
    owner, guest = host.admit("Olive"), host.admit("Bob")

    owner.tell(user_data(CLIPBOARD, "early"))
    window.send("copy secret")
    window.send("state")
    window.expect("state")
    owner.sync()
    host.command("share 1")

    guest.tell(user_data(CLIPBOARD, "late"))
    assert host.expect("event clipboard (.*)")[1] == "late"
    window.send("copy ab*")
    assert owner.expect_text(CLIPBOARD) == "ab" + "€" * 34132
    assert not texts(guest.sync(), CLIPBOARD)


def joining(host, latency=None):
    """The ids of the guests whose connection the host is making, or has made but not admitted. Only the latter may have
    reported a decode latency."""
    host.command("guests")
    entries = [entry.split("#")[1].split(":") for entry in host.expect(r"^guests(.*)")[1].split()]
    return [int(id) for id, state, ms in entries if int(state) == CONNECTING and latency in (None, int(ms))]


def in_pipeline(host, stranger):
    """Waits until the stranger's connection is up on the host, and gives the stranger's id there."""

    def heard():
        stranger.tell(Message(Type.LATENCY, 7000, 1))
        return joining(host, latency=7)

    (id,) = wait_until(heard, "the stranger to be heard")
    return id


def test_a_configuration_is_taken_once(start_host):
    host = start_host()
    witness, guest = host.admit("Ada"), host.admit("Bob", keyboard=False, mouse=False)
    # Stream 0's first frame brings everybody the guest list, as every 120th does, watched or not. Once a frame has come,
    # closing the stream waits until its list is out, and a still screen makes no 120th.
    witness.next_frame(decode=False)
    for each in (witness, guest):
        each.tell(Message(Type.STREAM_STATE, 0, 0))
        each.sync()
    witness.sync()

    guest.tell(*[client_config()] * 50)
    heard = guest.sync() + witness.sync()
    assert not {Type.HOST_MODE, Type.GUEST_LIST} & {message.type for message in heard}


def test_a_guest_that_has_not_asked_to_come_in_is_listed_and_can_be_kicked(start_host):
    host = start_host()
    link = host.client_link("Ada")
    signaling.offer(link, host.session.peer_id, "unfinished", Creds())
    (connecting,) = wait_until(lambda: joining(host), "the attempt to be listed")
    host.command(f"kick {connecting}")
    host.expect(f"event joined Ada {KICKED}")

    stranger = host.connect("Eve")
    host.command(f"kick {in_pipeline(host, stranger)}")
    assert stranger.expect(Type.DISCONNECT).a == KICKED
    host.expect(f"event left Eve {KICKED}")
    assert not joining(host)


def test_other_sessions_are_disconnected_for_an_admitted_guest_and_never_logged_off(start_host):
    sessions = f"0 1 1  0 {ACTIVE} -  1 {ACTIVE} olive  2 {ACTIVE} bob  3 {DISCONNECTED} cyd"
    host = start_host(hooks=["terminal_services"], env={"RIG_SESSIONS": sessions})
    in_pipeline(host, host.connect("Eve"))
    assert "sessions:" not in host.process.output

    for name in ("Ada", "Bob"):
        host.admit(name)
        host.expect(f"event joined {name}")
    assert [line for line in host.process.lines if line.startswith("sessions:")] == ["sessions: disconnect 2"]


def test_an_unattended_remote_session_goes_to_the_console_for_a_guest(start_host):
    host = start_host(hooks=["terminal_services"], env={"RIG_SESSIONS": "1 2 1  1 1 -  2 4 olive"})
    host.admit("Ada")
    host.expect("sessions: connect")


def test_a_restart_waits_for_the_last_guest(start_host):
    host = start_host()
    guest = host.admit("Ada")
    host.command("set gamepad_type 2")
    guest.sync()
    guest.sync()
    assert "Applying changes." not in host.process.output

    guest.tell(Message(Type.DISCONNECT))
    host.expect("Applying changes.")
    wait_until(lambda: "event left Ada 0" in events(host))
    host.await_signaling()
    assert host.admit("Bob").id == 1


def test_an_owner_who_comes_and_goes_leaves_no_desktop_open(start_host):
    """Fitting the display to the owner and putting it back are done from the input desktop, which is followed to."""
    host = start_host()

    def visit():
        host.admit("Olive").tell(Message(Type.DISCONNECT))
        host.expect("event left Olive 0")

    def desktops():
        host.command("desktops")
        return int(host.expect(r"^desktops (\d+)")[1])

    visit()
    first = desktops()
    for _ in range(3):
        visit()
        wait_until(lambda: desktops() <= first, f"no more than {first} desktops open")


def test_the_threads_of_guests_who_have_left_are_let_go_when_the_next_one_comes(start_host):
    """Each guest has a thread of its own; guests who came together left ended threads in places that a single guest
    never takes again."""
    host = start_host()

    def ended_threads():
        host.command("ended_threads")
        return int(host.expect(r"^ended threads (\d+)")[1])

    before = ended_threads()
    for guest in [host.admit(name) for name in ("Ada", "Bob", "Cyd")]:
        guest.tell(Message(Type.DISCONNECT))
    wait_until(lambda: ended_threads() >= before + 3, "the three guests' threads to end")

    host.admit("Dee")
    assert ended_threads() <= before


def test_a_guest_waits_for_approval(start_host):
    host = start_host()

    def answer(approved):
        host.expect("event waiting Ada")
        host.command(f"answer {approved:d}")

    link = host.client_link("Ada", skip_approval=False)
    signaling.offer(link, host.session.peer_id, "declined", Creds())
    answer(False)
    assert not link.expect("answer_relay")["approved"]
    host.expect(f"event joined Ada {DECLINED}")

    guest = host.admit("Ada", skip_approval=False, approve=lambda: answer(True))
    wait_until(lambda: [each["guest_id"] for each in host.link.payloads("conn_update")[-1]["guests"]] == [guest.id])


def test_a_session_that_the_service_refuses_ends_hosting(world, start_host):
    host = start_host()
    guest = host.admit("Ada")
    world.backend.close_session(host.session)
    host.link.close()

    guest.expect(Type.DISCONNECT, a=HOST_STOPPED)
    wait_until(lambda: host.command("running") or "running 0" in host.process.lines)


def test_after_a_minute_the_unadmitted_and_the_idle_go_however_busy(start_host):
    host = start_host()
    host.command("idle 1")
    stranger, idler, typist = host.connect("Eve"), host.admit("Bob"), host.admit("Ada")
    for guest in (idler, typist):
        guest.tell(Message(Type.STREAM_STATE, 0, 0))

    def both_left():
        stranger.tell(Message(Type.LATENCY, 1, 1))
        idler.tell(Message(Type.MOUSE_MOTION, 1, 0, 0))
        typist.tell(Message(Type.KEY))
        return {f"event left Eve {NOT_ADMITTED}", f"event left Bob {IDLE}"} <= set(events(host))

    wait_until(both_left, timeout=120, interval=0.03)
    typist.sync()


def test_a_65th_connection_is_refused_and_the_64_before_it_are_served(start_host):
    """They are admitted, as a peer that is not is soon sent away."""
    host = start_host(max_clients=64)
    guests = {f"Guest{index}": host.admit(f"Guest{index}") for index in range(64)}
    host.connect("Late")
    host.expect("Could not allocate new msg thread!")

    # Each of the 64 has a thread to hear its goodbye, so the one refused was the last. One at a time, as the events
    # would overflow their queue.
    for name, guest in guests.items():
        guest.tell(Message(Type.DISCONNECT))
        host.expect(f"event left {name} 0")
