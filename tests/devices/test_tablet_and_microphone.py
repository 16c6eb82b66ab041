"""The owner's pen and voice."""

import struct
import threading

import av
import numpy
import pytest

from rig.device_input import button, pen, tablet_control, voice
from rig.paths import windows_path
from rig.remote_devices import NO_MORE_ITEMS
from rig.usb_controller import FEATURE, INPUT, MICROPHONE, TABLET, XBOX360, report_sizes
from rig.wait import wait_until

AWAY, TOUCHING, INVERTED, ERASER, BARREL = 1, 2, 4, 8, 16
KEY, RING = 0, 2
PEN_REPORT, KEYS_REPORT, HEARTBEAT = 0x10, 0x11, 0x13
TONE = (numpy.sin(numpy.arange(960 * 8) * 2 * numpy.pi * 443 / 48000) * 9000).astype("<i2")


def reports(tablet, id, count):
    def found():
        return [report for report in tablet.reports if report[0] == id]

    wait_until(lambda: len(found()) >= count, f"{count} reports")
    return found()


def test_pen_keys_and_ring(start_host, usb, machine):
    host = start_host(usb, virtual_tablet=1)
    owner = host.admit("Olive")
    x, y = machine.width // 2, machine.height // 4
    owner.tell(pen(x, y, TOUCHING, 512), pen(x, y, TOUCHING | BARREL, 1024, (-90, 90)), pen(machine.width + 1, 0))
    owner.tell(pen(machine.width, 0, TOUCHING | INVERTED | ERASER), pen(0, 0, AWAY, 100))
    tablet = usb.device(TABLET)
    assert [struct.unpack_from("<xBHxHxHbb4xB8xH", report) for report in reports(tablet, PEN_REPORT, 4)] == [
        (0x60, 22400, 7400, 4095, 0, 0, 16, 0x842),
        (0x63, 22400, 7400, 8191, -64, 63, 16, 0x842),
        (0x78, 44800, 0, 0, 0, 0, 16, 0x84A),
        (0x00, 0, 0, 0, 0, 0, 0, 0),
    ]

    owner.tell(tablet_control(KEY, 8, 1), tablet_control(KEY, 0, 1), tablet_control(RING, position=1))
    owner.tell(tablet_control(RING, position=65454), tablet_control(KEY, 0, 0), tablet_control(RING, state=1))
    expected = ["0100007f", "010000c6", "000000c6", "000001c6", "000000c6"]
    assert [report[1:5].hex() for report in reports(tablet, KEYS_REPORT, 5)] == expected

    reports(tablet, HEARTBEAT, 1)
    sizes, _ = map(report_sizes, tablet.report_descriptors())
    assert all(len(report) == sizes[INPUT, report[0]] for report in tablet.reports)
    for id in 0x03, 0x07, 0x0C, 0x14, 0x16:
        assert len(tablet.control(0xA1, 1, 0x300 | id, 0, 64)) == sizes[FEATURE, id]
    assert tablet.control(0x80, 6, 0x302, 0, 38)[2:].decode("utf-16le") == tablet.product
    assert tablet.control(0x80, 6, 0x303, 0, 2) == b"\x1c\x03"
    assert len(tablet.control(0xC1, 0xEE, 1, 5, 142)) == 142
    assert tablet.control(0x81, 6, 0x2200, 0, 949) is None

    tablet.write_error = NO_MORE_ITEMS
    host.logged("Virtual tablet heartbeat failed, unplugging")
    usb.device(TABLET, other_than=tablet).write_error = NO_MORE_ITEMS
    host.see_off(owner)
    wait_until(lambda: not usb.ports, "the tablet to go")


def test_the_owner_is_heard_while_a_faulty_tablet_waits_for_the_vendors_service(start_host, usb, tmp_path):
    stopped = tmp_path / "stopped"
    env = {"RIG_TABLET_SERVICE": windows_path(stopped)}
    host = start_host(usb, hooks=["tablet_service"], env=env, virtual_tablet=1)
    owner = host.admit("Olive")
    host.hear(owner, pen(1, 1))
    tablet = usb.device(TABLET)
    host.logged("tablet service: stop")

    # The tablet's watchdog sees the restart through, and the tablet waits for it to end before it goes.
    tablet.write_error = NO_MORE_ITEMS
    host.logged("Received VUSB_NOTIFICATION_TABLET_FAULTY")
    host.hear(owner, pen(2, 2), button(0))
    stopped.touch()
    usb.device(TABLET, other_than=tablet)
    assert "tablet service: start" in host.sdk.process.output


def test_only_the_first_owner_is_heard_and_the_pen_needs_the_mouse(start_host, usb):
    host = start_host(usb, virtual_tablet=1, virtual_microphone=1)
    owner = host.admit("Olive")
    for other in host.admit("Olive"), host.admit("Ada"):
        host.hear(other, pen(1, 1), voice(bytes(960)))
    host.sdk.permit(guest=owner.id, mouse=False)
    host.hear(owner, pen(1, 1), voice(bytes(960), length=1921))
    assert not usb.ports

    host.hear(owner, voice(bytes(960)))
    assert [device.kind for device in usb.ports.values()] == [MICROPHONE]


def test_the_tablet_goes_with_its_setting_and_with_its_owner(start_host, usb):
    host = start_host(usb, virtual_tablet=1)
    owner = host.admit("Olive")
    host.admit("Ada")
    for setting in 1, 0, 1:
        host.sdk.configure(virtual_tablet=setting)
        host.hear(owner, pen(1, 1, TOUCHING))
        assert len(usb.plugged(TABLET)) == setting

    host.see_off(owner)
    wait_until(lambda: not usb.ports, "the tablet to go")


def opus_packets(samples):
    encoder = av.CodecContext.create("libopus", "w")
    encoder.sample_rate, encoder.layout, encoder.format = 48000, "mono", "s16"
    frame = av.AudioFrame.from_ndarray(samples[None], "s16", "mono")
    frame.sample_rate = 48000
    return [bytes(packet) for packet in encoder.encode(frame)]


@pytest.mark.parametrize("opus", [False, True], ids=["pcm", "opus"])
def test_a_tone_comes_out_in_order_between_silence(start_host, usb, opus):
    host = start_host(usb, virtual_microphone=1)
    owner = host.admit("Olive")
    host.hear(owner, voice(b"\0"))
    microphone = usb.device(MICROPHONE)
    microphone.frames_wanted = 10**9
    wait_until(lambda: microphone.sound, "silence")

    def heard():
        return numpy.trim_zeros(numpy.frombuffer(microphone.sound, "<i2"))

    # The first four fall short of what the host gathers before it begins.
    packets = opus_packets(TONE) if opus else [part.tobytes() for part in TONE.reshape(-1, 960)]
    host.hear(owner, *(voice(packet, opus) for packet in packets[:4]))
    assert not heard().size
    host.hear(owner, *(voice(packet, opus) for packet in packets[4:]))
    wait_until(lambda: heard().size and not any(microphone.sound[-9600:]), "the tone and more silence")

    if opus:
        spectrum = abs(numpy.fft.rfft(heard(), 48000))
        assert abs(spectrum.argmax() - 443) < 3 and heard().size >= 4000
    else:
        played = numpy.frombuffer(microphone.sound, "<i2").reshape(-1, 480)
        played = played[played.any(axis=1)].ravel()
        assert played.size >= 4800 and (played == TONE[: played.size]).all()


def test_a_persistent_microphone_outlasts_the_host(start_host, usb):
    host = start_host(usb)
    host.sdk.configure(virtual_microphone=2)
    microphone = usb.device(MICROPHONE)
    host.sdk.stop()

    host = start_host(usb, virtual_microphone=2)
    microphone.frames_wanted = 1
    owner = host.admit("Olive")
    host.hear(owner, voice(bytes(960)))
    wait_until(lambda: microphone.sound, "the old device to be fed")
    host.see_off(owner)
    assert usb.plugged(MICROPHONE) == [microphone]

    host.sdk.configure(virtual_microphone=0)
    assert not usb.ports


def test_an_old_adapter_gets_no_microphone(start_host, usb):
    usb.version = 2, 4
    host = start_host(usb, virtual_microphone=1)
    host.hear(host.admit("Olive"), voice(bytes(960)))
    host.sdk.configure(virtual_microphone=2)
    assert not usb.ports


def test_coming_and_going_amid_rumble_and_voice_leaves_nothing_behind(start_host, usb):
    config = dict(gamepad_type=1, virtual_tablet=1, virtual_microphone=1)
    host = start_host(usb, **config)
    done = threading.Event()

    def shake():
        while not done.wait(0.002):
            for pad in usb.plugged(XBOX360):
                pad.send(0x01, bytes([0, 8, 0, 1, 2, 0, 0, 0]))

    threading.Thread(target=shake, daemon=True).start()
    try:
        for turn in range(6):
            owner, friend = host.admit("Olive"), host.admit("Ada")
            host.hear(friend, button(0))
            host.hear(owner, button(0), pen(1, 1), voice(bytes(1920)))
            assert len(usb.ports) == 4

            owner.tell(*[voice(bytes(1920)), pen(2, 2), button(1)] * 20)
            if turn % 2:
                host.sdk.configure(virtual_microphone=0)
                host.sdk.stop()
                assert host.sdk.start(**config) == 0
                host.sdk.publish()
                wait_until(lambda: host.sdk.session.peer_id in host.world.backend.hosts, "the host to be back")
            else:
                host.see_off(friend)
                host.see_off(owner)
            wait_until(lambda: not usb.ports, "every device to go")
    finally:
        done.set()
