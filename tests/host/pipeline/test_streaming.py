"""What scripted guests see and hear of a real host."""

import bisect
import io
import itertools
import json
import queue
import re
import threading
import time
import zlib

import av
import numpy
import pytest
from PIL import Image

from rig import hardware, media
from rig.browser import Browser
from rig.control import AUDIO_HEADER, CURSOR, VIDEO_HEADER, Message, Type, user_data
from rig.duplication import COLOR, E_ACCESSDENIED
from rig.guest import DISPLAYS, DISPLAYS_REQUEST, ENCODER_STATE
from rig.player import MsePlayer
from rig.qdp import AUDIO, VIDEO0, VIDEO1, VIDEO2
from rig.wait import wait_until

OPUS, PCM = 1, 2
SOFTWARE = "2"
H265, RAW_AUDIO, FULL_RANGE, TEN_BIT = 0x01, 0x04, 0x08, 0x10
CAPTURE_FAILED, NO_ENCODER, ENCODE_FAILED, NOT_TAKEN_IN = -14003, -15000, -15002, -15106


def sees(guest, picture, stream=0):
    """Waits until the stream, decoded from its very first frame, shows the picture."""
    wait_until(lambda: media.difference(guest.next_frame(stream).picture, picture) < 4, "the picture", interval=0)


def next_key_frame(guest, stream=0):
    return wait_until(lambda: (frame := guest.next_frame(stream)).key and frame, "a key frame", interval=0)


def listen(guest, codec):
    """The pitch of the next half second of sound."""
    guest.peer.received(AUDIO)
    decoder = av.CodecContext.create("libopus", "r")
    decoder.layout = "stereo"
    pcm = b""
    for packet in (guest.peer.receive(AUDIO) for _ in range(25)):
        assert AUDIO_HEADER.unpack_from(packet) == (0, 960, 48000, codec, 2, 2)
        data = packet[AUDIO_HEADER.size :]
        pcm += data if codec == PCM else b"".join(f.to_ndarray().tobytes() for f in decoder.decode(av.Packet(data)))
    return media.pitch(pcm)


def test_a_guest_sees_the_screen_and_hears_the_sound(machine, start_host, wallpaper):
    media.play_tone(machine, 440)
    host = start_host()
    guest = host.admit("Ada")

    first = guest.next_frame()
    assert (first.key, first.width, first.height) == (True, machine.width, machine.height)
    guest.expect(Type.GENERATION, a=0, b=first.generation)
    for seed in (1, 2):
        sees(guest, wallpaper.show(seed))
    wait_until(lambda: listen(guest, OPUS) == 440)
    wait_until(lambda: guest.expect_text(ENCODER_STATE) == SOFTWARE, interval=0)

    host.command("stop 4")
    guest.expect(Type.DISCONNECT, a=4)


def test_raw_audio_needs_every_guest(machine, start_host):
    media.play_tone(machine, 880)
    host = start_host(raw_audio=1)
    first = host.admit("Ada", {"_flags": RAW_AUDIO})
    wait_until(lambda: listen(first, PCM) == 880)

    second = host.admit("Bob")
    wait_until(lambda: listen(second, OPUS) == 880)


def test_a_newcomer_and_a_resume_each_bring_a_key_frame(start_host, wallpaper):
    picture = wallpaper.show(1)
    host = start_host()
    first = host.admit("Ada")
    generation = first.next_frame().generation
    sees(first, picture)

    second = host.admit("Bob")
    opening = second.next_frame()
    assert opening.key and opening.generation > generation
    assert next_key_frame(first).generation == opening.generation

    second.tell(Message(Type.PAUSE_VIDEO))
    second.sync()
    picture = wallpaper.show(2)
    sees(first, picture)
    assert all(media.difference(frame.picture, picture) > 10 for frame in second.frames())

    second.tell(Message(Type.PAUSE_MEDIA))
    resumed = second.next_frame()
    assert resumed.key and media.difference(resumed.picture, picture) < 6


def test_a_viewer_who_keeps_asking_for_a_fresh_picture_stops_nobody(start_host):
    """An encoder that takes a request for a key frame is asked for one, and the capture goes on; each guest has a key
    frame made for it, or a change of its features put into effect, at most once a second."""
    host = start_host(hooks=hardware.NVIDIA_ENCODER, full_fps=1)
    witness, viewer = host.admit("Ada"), host.admit("Bob", keyboard=False, mouse=False)
    generation = viewer.next_frame().generation
    wait_until(lambda: witness.next_frame().generation == generation, "both to watch one encoder", interval=0)

    def keep_asking(*messages):
        start, frames = time.monotonic(), []
        for _ in range(60):
            viewer.tell(*messages)
            frames.append(witness.next_frame())
        return frames, time.monotonic() - start

    again, pause, resume = (
        Message(Type.STREAM_REQUEST, 0, 8, 1),
        Message(Type.PAUSE_MEDIA, 1),
        Message(Type.PAUSE_MEDIA),
    )
    frames, seconds = keep_asking(again, pause, resume)
    assert {frame.generation for frame in frames} == {generation}
    assert sum(frame.key for frame in frames) <= seconds + 2
    assert next_key_frame(viewer).generation == generation

    frames, seconds = keep_asking(Message(Type.STREAM_REQUEST, 0, 0), Message(Type.STREAM_REQUEST, 0, 8))
    assert len({frame.generation for frame in frames}) <= seconds + 2


def test_guests_that_come_and_go_are_served_on_the_same_graphics_devices(start_host, duplication):
    host = start_host()
    first = host.admit("Ada")
    first.next_frame()
    made = duplication.devices

    second = host.admit("Bob")
    assert second.next_frame().key
    for guest in first, second:
        guest.tell(Message(Type.DISCONNECT))
    wait_until(lambda: duplication.closed == duplication.opened, "the capture to stop")

    assert host.admit("Cyd").next_frame().key
    assert duplication.devices == made


def test_a_screen_goes_only_to_those_who_opened_it(start_host, duplication):
    duplication.outputs = 2
    host = start_host()
    watcher, bystander = host.admit("Ada"), host.admit("Bob")
    bystander.next_frame()

    watcher.tell(Message(Type.STREAM_STATE, 1, 1))
    assert watcher.next_frame(1).key
    # Each stream's encoder is reported in its own right, however often the first one repeats.
    wait_until(lambda: watcher.expect_text(ENCODER_STATE) == f"{1 << 8 | int(SOFTWARE)}", "stream 1's encoder")

    # There is no third output. Only who asked hears of that, and the other streams go on.
    watcher.tell(Message(Type.STREAM_STATE, 2, 1))
    watcher.expect(Type.STREAM_STATE, a=2, c=CAPTURE_FAILED)
    assert Type.STREAM_STATE not in {message.type for message in bystander.sync()}
    assert not bystander.peer.received(VIDEO1) and not watcher.peer.received(VIDEO2)

    for stream in (0, 1):
        watcher.frames(stream)
    watcher.tell(Message(Type.PAUSE_VIDEO))
    watcher.tell(Message(Type.PAUSE_MEDIA))
    for stream in (0, 1):
        next_key_frame(watcher, stream)


def test_the_settings_choose_the_output_by_its_id(start_host, duplication):
    duplication.outputs = 2
    host = start_host(output="unplugged")
    guest = host.admit("Ada")
    generation = guest.next_frame().generation

    guest.tell(user_data(DISPLAYS_REQUEST))
    host.command("set output " + json.loads(guest.expect_text(DISPLAYS))[1]["id"])
    wait_until(lambda: guest.next_frame().generation > generation, "a fresh start", interval=0)

    # The first output is free again, so a second screen gets it without being refused.
    guest.tell(Message(Type.STREAM_STATE, 1, 1))
    guest.next_frame(1)
    assert "DUPLICATE" not in host.process.output


def test_features_are_given_up_until_an_encoder_accepts(start_host, wallpaper):
    guest = start_host().admit("Ada", {"_flags": H265 | FULL_RANGE | TEN_BIT})
    sees(guest, wallpaper.show(1))


@pytest.mark.parametrize("name, owner", [("Olive", True), ("Bob", False)])
def test_only_a_display_that_was_lowered_earns_another_try(new_machine, start_host, name, owner):
    env = {"RIG_ENCODER_FAULT": "narrow=1920", "RIG_DISPLAY_MODES": "2560x1440@60 1920x1080@60"}
    host = start_host(new_machine(width=2560, height=1440), hooks=["encoder_faults", "display_modes"], env=env)
    host.admit(name, {"_flags": 0, "resolutionX": 2560, "resolutionY": 1440}).expect(Type.DISCONNECT, a=NO_ENCODER)

    # Only an owner's visit changes the display, and only a change earns the output a second try. Beside that, the
    # first capture and its five retries try the encoders once each.
    assert ("display: set 1920x1080@60" in host.process.lines) == owner
    assert host.process.output.count("encoder: stride") == 6 + owner


def test_capture_recovers_from_lost_access_but_not_for_ever(start_host, duplication, wallpaper):
    guest = start_host().admit("Ada")
    guest.next_frame()

    duplication.lose_access()
    next_key_frame(guest)
    sees(guest, wallpaper.show(1))

    made = duplication.devices
    duplication.refusal = E_ACCESSDENIED
    duplication.lose_access()
    guest.expect(Type.DISCONNECT, a=CAPTURE_FAILED)
    # The capture that failed gives way to a new device, which every refused try after it shares.
    assert duplication.devices == made + 1


@pytest.mark.parametrize("lost", [1, 5])
def test_lost_frames_are_followed_by_a_key_frame(start_host, duplication, wallpaper, lost):
    host = start_host(hooks=["encoder_faults"], env={"RIG_ENCODER_FAULT": f"lose=40:{lost}"})
    guest = host.admit("Ada")
    assert guest.next_frame().key
    made = duplication.devices
    # The system's encoder here takes no request for a key frame, so each loss costs it a new start, which may take a
    # while on a busy machine: each is waited for in turn.
    for frame in range(40, 40 + lost):
        host.expect(f"encoder: lost frame {frame}")
    if lost == 5:
        host.expect(r"\[0\] Starting again after 5 lost frames")

    # Nothing else asks for a key frame on a still screen.
    next_key_frame(guest)
    sees(guest, wallpaper.show(1))
    # The start after a run of losses is made on graphics devices of its own, a single loss keeps them.
    assert (duplication.devices > made) == (lost == 5)
    assert Type.DISCONNECT not in {message.type for message in guest.sync()}


def test_a_back_end_that_keeps_losing_frames_gives_way_to_the_next(start_host, wallpaper):
    env = {"RIG_VIDEO_FAULT": "nvEncLockBitstream"}
    host = start_host(hooks=hardware.NVIDIA_ENCODER, env=env)
    guest = host.admit("Ada")
    host.expect(r"\[0\] Starting again after 5 lost frames")
    host.expect(r"\[0\] Trying another encoder after 10 lost frames")
    sees(guest, wallpaper.show(1))
    wait_until(lambda: guest.expect_text(ENCODER_STATE) == SOFTWARE, interval=0)
    assert Type.DISCONNECT not in {message.type for message in guest.sync()}


@pytest.mark.parametrize(
    "hooks, fault, status, key",
    [
        (hardware.NVIDIA_ENCODER, {"RIG_VIDEO_FAULT": "nvEncMapInputResource#20"}, NOT_TAKEN_IN, False),
        (hardware.NVIDIA_ENCODER, {"RIG_VIDEO_FAULT": "nvEncEncodePicture#20"}, ENCODE_FAILED, True),
        (("encoder_faults",), {"RIG_ENCODER_FAULT": "lock=20"}, NOT_TAKEN_IN, False),  # The software encoder's copy.
    ],
    ids=["map", "encode", "copy"],
)
def test_only_a_frame_that_the_encoder_took_in_and_lost_costs_a_key_frame(start_host, hooks, fault, status, key):
    host = start_host(hooks=hooks, env=fault)
    guest = host.admit("Ada")
    keys = [guest.next_frame().key for _ in range(30)]
    host.expect(rf"encode_frame\[\d+\] = {status}")
    assert keys[0] and any(keys[1:]) == key


def test_lost_frames_end_the_stream_only_when_no_back_end_is_left(start_host):
    host = start_host(hooks=["encoder_faults"], env={"RIG_ENCODER_FAULT": "no_memory"})
    guest = host.admit("Ada")
    host.expect(r"\[0\] Starting again after 5 lost frames")
    guest.expect(Type.DISCONNECT, a=ENCODE_FAILED)
    assert len(re.findall(r"encode_x += \d+", host.process.output)) >= 2


def test_an_encoder_that_gives_nothing_sends_nothing(start_host):
    host = start_host(hooks=["encoder_faults"], env={"RIG_ENCODER_FAULT": "starved"})
    guest = host.admit("Ada")
    host.expect("encoder: starved of 30 frames")
    guest.sync()
    assert not guest.peer.received(VIDEO0)
    assert Type.DISCONNECT not in {message.type for message in guest.sync()}


def test_the_bit_rate_follows_the_estimate_and_no_frame_allocates(new_machine, start_host):
    host = start_host(new_machine(width=320, height=240), full_fps=1)
    host.admit("Ada")

    def target():
        return float(host.expect(r"\[0\] FPS:.* B:[\d.]+/([\d.]+)")[1])

    first = target()
    wait_until(lambda: first + 2 < target() <= 10, "the rate to climb")
    host.command("set bitrate 3")
    wait_until(lambda: target() == 3, "the rate to keep its new limit")

    # Of six hundred frames, one hundred pass without a guest list. All that they allocate is their line in the log.
    def quietest_hundred():
        totals = [int(total) for total in re.findall(r"^allocations (\d+)", host.process.output, re.M)]
        return len(totals) > 6 and min(numpy.diff(totals)) < 20

    wait_until(quietest_hundred)


def test_a_congested_guest_rests_while_another_watches(new_machine, start_host, start_window):
    machine = new_machine(width=640, height=360)
    start_window(machine).send("noise")
    host = start_host(machine)
    stalled, healthy = host.admit("Ada"), host.admit("Bob")
    generation = healthy.next_frame().generation

    stalled.peer.mute = True
    host.expect(r"Client 'Ada#\d+' went dormant")
    healthy.frames()
    assert {healthy.next_frame().generation for _ in range(30)} == {generation}

    stalled.frames()
    stalled.peer.mute = False
    host.expect(r"Client 'Ada#\d+' came back")
    wait_until(lambda: stalled.next_frame().generation > generation, "a fresh start", interval=0)


def test_an_mp4_guest_gets_fragments_that_ffmpeg_plays(machine, start_host, wallpaper):
    picture = wallpaper.show(1)
    media.play_tone(machine, 440)
    guest = start_host().admit("Ada", {"mediaContainer": 2})

    video = b"".join(guest.next_frame(decode=False).data for _ in range(10))
    assert media.difference(media.decode_video(video, machine.width, machine.height, "mp4")[-1], picture) < 6
    audio = b"".join(guest.peer.receive(AUDIO) for _ in range(200))
    assert media.pitch(media.ffmpeg("-i", "-", "-f", "s16le", "-", data=audio).stdout) == 440


def test_an_mp4_guest_is_given_h264_whatever_it_asks_for(start_host):
    host = start_host(hooks=hardware.NVIDIA_ENCODER, env={"RIG_VIDEO_H265": "1"})
    guest = host.admit("Ada", {"mediaContainer": 2, "_flags": H265 | TEN_BIT})
    assert b"avcC" in guest.next_frame(decode=False).data
    assert set(re.findall(r"codec += (\w+)", host.process.output)) == {"h264"}


class Relay:
    """Takes a guest's MP4 tracks as they arrive, noting when, and hands each at once to a player in a browser."""

    CHANNELS = {"video": VIDEO0, "audio": AUDIO}

    TIMESCALES = {"video": 90000, "audio": 48000}

    def __init__(self, guest, jump=None):
        """`jump` is a track and a number of seconds by which its times move on from the second initialisation of the
        pictures, as a stream whose times break at a newcomer's key frame would."""
        self.arrived = {kind: [] for kind in self.CHANNELS}  # [seconds, segment]
        self._jump = jump
        self._inits = 0
        self._player = None
        self._failure = None
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._threads = [
            threading.Thread(target=self._receive, args=(guest.peer, kind, channel), daemon=True)
            for kind, channel in self.CHANNELS.items()
        ]
        for thread in self._threads:
            thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self._stop.set()
        for thread in self._threads:
            thread.join()

    def _receive(self, peer, kind, channel):
        while not self._stop.is_set():
            try:
                message = peer.receive(channel, timeout=0.1)
            except queue.Empty:
                continue
            segment = message[VIDEO_HEADER.size :] if kind == "video" else message
            if kind == "video" and segment[4:8] == b"ftyp":
                self._inits += 1
            if self._jump and self._jump[0] == kind and self._inits >= 2:
                segment = jumped(segment, round(self._jump[1] * self.TIMESCALES[kind]))
            with self._lock:
                self.arrived[kind].append((time.monotonic(), segment))
                try:
                    if self._player:
                        self._player.append(kind, segment)
                except Exception as failure:
                    self._failure = failure
                    return

    def play(self, page):
        """Once both tracks have begun: what came so far, in the order it came, then the rest as it comes."""
        wait_until(lambda: all(self.arrived.values()), "both tracks")
        with self._lock:
            init = self.arrived["video"][0][1]
            profile = init[init.index(b"avcC") + 5 :][:3].hex()
            types = {"video": f'video/mp4; codecs="avc1.{profile}"', "audio": 'audio/mp4; codecs="opus"'}
            self._player = MsePlayer(page, types)
            arrived = sorted((when, kind, segment) for kind in types for when, segment in self.arrived[kind])
            for _, kind, segment in arrived:
                self._player.append(kind, segment)

    def seconds(self, kind):
        """Of the track so far."""
        return self.arrived[kind][-1][0] - self.arrived[kind][0][0] if self.arrived[kind] else 0

    def finish(self):
        """Stops taking segments, and gives what the player recorded once it has played all that had come."""
        self.__exit__()
        if self._failure:
            raise self._failure
        return self._player.finish()

    def segments(self, kind):
        return [segment for _, segment in self.arrived[kind]]


def jumped(segment, ticks):
    """The fragment in `segment` with its decode time moved on by `ticks`."""
    at = segment.index(b"tfdt", segment.index(b"moof")) + 8
    assert segment[at - 4] == 1, "a version 1 decode time"
    time = int.from_bytes(segment[at : at + 8], "big") + ticks
    return segment[:at] + time.to_bytes(8, "big") + segment[at + 8 :]


def lateness(arrivals):
    """[time in the track, how long after it the segment arrived] for each segment. A segment of sound may carry the
    silence that fills a break before its packet: it is timed by its last packet. FFmpeg reads the times."""
    ends = list(itertools.accumulate(len(segment) for _, segment in arrivals))
    last = {}
    with av.open(io.BytesIO(b"".join(segment for _, segment in arrivals)), format="mp4") as movie:
        for packet in movie.demux(movie.streams[0]):
            if packet.size:
                last[bisect.bisect_right(ends, packet.pos)] = float(packet.pts * packet.time_base)
    assert sorted(last) == list(range(len(arrivals))), "a segment without a packet"
    return [(last[index], when - last[index]) for index, (when, _) in enumerate(arrivals)]


def longest_freeze(samples, first_picture, ahead=0.15):
    """The longest time for which the playhead stood still, once it had begun to move past the first picture, while
    at least `ahead` seconds beyond it were buffered. At the end of what has come, the buffered time runs past the
    last picture by its duration.

    Until it first moves, the player is starting: it decodes its first pictures before it plays, at the speed of the
    machine, so a busy machine holds it there longer whatever the stream. That wait is not a freeze."""
    longest, still_since, moving = 0, None, False
    for (now, playhead, buffered, *_), (before, last, *_) in zip(samples[1:], samples):
        moving = moving or first_picture <= last < playhead
        if moving and playhead == last and buffered - playhead > ahead:
            still_since = before if still_since is None else still_since
            longest = max(longest, now - still_since)
        else:
            still_since = None
    return longest / 1000


def play_through_a_newcomer(machine, start_host, wallpaper, folder, jump=None, held_ms=0, capture=None):
    """Plays a guest's stream in a browser across the key frame that a newcomer brings, and keeps what came and what
    the player recorded in `folder` for a look when a test fails. The host's first read of the sound is held up for
    `held_ms`, as a busy machine holds it; `capture` holds what else the system does to the sound (see the
    held_capture stand-in)."""
    wallpaper.show(1)
    media.play_tone(machine, 440)
    host = start_host(hooks=["held_capture"], env={"RIG_CAPTURE_HOLD_MS": str(held_ms), **(capture or {})})
    guest = host.admit("Ada", {"mediaContainer": 2})

    with Browser(folder / "browser") as browser, Relay(guest, jump) as relay:
        relay.play(browser.page())
        wait_until(lambda: relay.seconds("video") > 1.5, "a second and a half of the stream")
        wallpaper.show(2)
        # A newcomer starts the capture again, and so gives everyone a key frame with a new initialisation.
        host.admit("Bob", {"mediaContainer": 2})
        inits = lambda: sum(segment[4:8] == b"ftyp" for segment in relay.segments("video"))
        wait_until(lambda: inits() >= 2, "a key frame after the first")
        began = relay.seconds("video")
        wallpaper.show(3)
        wait_until(lambda: relay.seconds("video") > began + 2, "two seconds of the stream after it")
        report = relay.finish()

    (folder / "player.json").write_text(json.dumps(report))
    for kind in relay.arrived:
        (folder / f"{kind}.mp4").write_bytes(b"".join(relay.segments(kind)))
    return relay, report


def test_an_mp4_guest_plays_in_a_browser_through_a_newcomer_with_sound_in_step(
    machine, start_host, wallpaper, tmp_path
):
    # A loaded system stamps a stretch of the sound late, all at once when its own reader comes back, while the sound
    # runs on; later it loses a stretch, which the stream fills with silence.
    capture = {"RIG_CAPTURE_LATE_STAMPS": "1000:240", "RIG_CAPTURE_LOST": "2500:300"}
    relay, report = play_through_a_newcomer(machine, start_host, wallpaper, tmp_path, held_ms=150, capture=capture)
    video = relay.segments("video")
    fills = [index for index, segment in enumerate(relay.segments("audio")) if segment.count(b"moof") > 1]
    assert fills, "no fill"
    assert not report["errors"]
    samples = report["samples"]
    decoded, dropped = samples[-1][3:5]
    assert decoded - dropped >= 0.9 * len(video), (decoded, dropped, len(video))
    assert longest_freeze(samples, report["first_picture"]) <= 0.1, report["events"]

    # Each track is timed as it is made, so the two come equally late after their times when nothing holds them up.
    # A host held up by a busy machine sends its sound late, as it was recorded, and its pictures as they are made
    # again: hence the quickest of each, from where both have begun. The sound that waited for the first read is
    # timed by when it was recorded, not by when it was read; the sound behind a late stamp follows on from what came
    # before it, and the sound behind a loss comes after the silence that fills it.
    late = {kind: lateness(arrivals) for kind, arrivals in relay.arrived.items()}
    (tmp_path / "lateness.json").write_text(json.dumps(late))
    both = max(times[0][0] for times in late.values())
    quickest = {kind: min(delay for time, delay in times if time >= both) for kind, times in late.items()}
    assert abs(quickest["video"] - quickest["audio"]) <= 0.05, quickest
    # A fill shorter than the break would put the sound after it early, which the quickest of all cannot see.
    after_fill = min(delay for _, delay in late["audio"][fills[-1] :])
    assert abs(quickest["video"] - after_fill) <= 0.05, (quickest, after_fill)

    assert len(media.decode_video(b"".join(video), machine.width, machine.height, "mp4")) == len(video)


def test_the_browser_sees_a_stream_whose_sound_jumps_at_a_newcomer(machine, start_host, wallpaper, tmp_path):
    """The fault that the freeze check is there for: a gap in the sound at a newcomer's key frame, where the player
    waits for ever with the rest buffered."""
    _, report = play_through_a_newcomer(machine, start_host, wallpaper, tmp_path, jump=("audio", 0.5))
    assert longest_freeze(report["samples"], report["first_picture"]) > 1, report["events"]


def test_a_cursor_shape_is_sent_once_and_then_by_reference(machine, start_host, duplication):
    machine.xdotool("mousemove", 200, 100)
    host = start_host()
    viewer, guest = host.admit("Bob", mouse=False), host.admit("Ada")
    guest.next_frame()

    def show(bgra):
        duplication.set_shape(COLOR, 2, 2, bgra * 3 + bytes(4), hotspot=(1, 0))
        while True:
            payload = guest.expect(Type.CURSOR).payload
            size, width, _, _, _, *hot_spot, flags = CURSOR.unpack_from(payload)
            assert size == len(payload) - CURSOR.size
            if width == 2 or flags & 0x10:
                return payload[CURSOR.size :], hot_spot

    red, blue = bytes([0, 0, 255, 255]), bytes([255, 0, 0, 255])
    wait_until(lambda: (sent := show(red))[0] and sent)
    png, hot_spot = show(blue)
    assert Image.open(io.BytesIO(png)).convert("RGBA").getpixel((0, 0)) == (0, 0, 255, 255) and hot_spot == [1, 0]
    show(red)
    assert show(blue) == (b"", [zlib.crc32(png) & 0xFFFF, zlib.crc32(png) >> 16])
    assert Type.CURSOR not in {message.type for message in viewer.sync()}


def test_the_owner_gets_its_resolution_for_as_long_as_it_stays(start_host):
    host = start_host(hooks=["display_modes"], env={"RIG_DISPLAY_MODES": "1920x1080@60 1280x800@60 1280x720@60"})
    owner = host.admit("Olive", {"resolutionX": 1440, "resolutionY": 900, "_max_h": 800})
    host.expect("display: set 1280x800@60")
    owner.tell(Message(Type.DISCONNECT))
    host.expect("display: set 1920x1080@60")
