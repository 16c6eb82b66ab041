"""A page that plays fragmented MP4 through Media Source Extensions, the way a browser's live player does, and keeps a
record of what it showed.

player = MsePlayer(browser.page(), {"video": 'video/mp4; codecs="avc1.42c020"', "audio": 'audio/mp4; codecs="opus"'})
player.append("video", segment)
...
report = player.finish()
"""

import base64
import json

# It starts once every track has LEAD seconds buffered, at the time where all have begun, and then looks at the
# element every 10 ms. At the end it waits for the playhead to reach the end, or to stand still for STALL ms.
SCRIPT = """
window.player = (() => {
    const LEAD = 0.3, STALL = 3000;
    const video = document.createElement("video");
    document.body.appendChild(video);
    const source = new MediaSource();
    const opened = new Promise((resolve) => source.addEventListener("sourceopen", resolve, {once: true}));
    video.src = URL.createObjectURL(source);
    const record = {samples: [], errors: [], first_picture: null, started: null};
    const tracks = {};
    let ended = null;

    const fail = (what) => record.errors.push(what);
    video.addEventListener("error", () => fail("video: " + (video.error && video.error.message)));
    video.addEventListener("ended", () => ended && ended());
    record.events = [];
    for (const name of ["waiting", "playing", "stalled"])
        video.addEventListener(name, () => record.events.push([performance.now(), name, video.currentTime]));
    video.requestVideoFrameCallback((now, frame) => { record.first_picture = frame.mediaTime; });

    const buffered_end = () => video.buffered.length ? video.buffered.end(video.buffered.length - 1) : 0;
    const sample = () => {
        const quality = video.getVideoPlaybackQuality();
        record.samples.push([performance.now(), video.currentTime, buffered_end(), quality.totalVideoFrames,
                             quality.droppedVideoFrames, video.readyState]);
    };
    setInterval(sample, 10);

    // Where every track has begun: the tracks need not begin together.
    const start = () => {
        const ranges = Object.values(tracks).map((track) => track.buffer.buffered);
        if (record.started !== null || ranges.some((range) => !range.length)) return;
        const begun = Math.max(...ranges.map((range) => range.start(0)));
        if (ranges.some((range) => range.end(range.length - 1) - begun < LEAD)) return;
        record.started = begun;
        video.currentTime = begun;
        video.play().catch((error) => fail("play: " + error));
    };

    const next = (track) => {
        if (track.buffer.updating) return;
        if (track.queue.length) {
            try { track.buffer.appendBuffer(track.queue.shift()); } catch (error) { fail("append: " + error); }
        } else if (track.drained) {
            track.drained();
        }
    };

    return {
        async open(types) {
            await opened;
            for (const [kind, type] of Object.entries(types)) {
                const buffer = source.addSourceBuffer(type);
                const track = tracks[kind] = {buffer, queue: [], drained: null};
                buffer.addEventListener("error", () => fail("source buffer " + kind));
                buffer.addEventListener("updateend", () => { start(); next(track); });
            }
        },
        append(kind, data) {
            tracks[kind].queue.push(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
            next(tracks[kind]);
        },
        // Ends the stream once every append is done, and gives the record when the playhead has reached its end.
        async finish() {
            await Promise.all(Object.values(tracks).map((track) => new Promise((resolve) => {
                track.drained = resolve;
                next(track);
            })));
            // A playhead that stands still for STALL ms will not reach the end.
            const done = new Promise((resolve) => {
                ended = resolve;
                let last = [video.currentTime, performance.now()];
                setInterval(() => {
                    if (video.currentTime !== last[0]) last = [video.currentTime, performance.now()];
                    else if (performance.now() - last[1] > STALL) resolve();
                }, 10);
            });
            source.endOfStream();
            if (!video.ended) await done;
            sample();
            return JSON.stringify(record);
        },
    };
})();
"""


class MsePlayer:
    """`types` maps each track's name to its MIME type."""

    def __init__(self, page, types):
        self._page = page
        page.evaluate(SCRIPT)
        page.evaluate(f"player.open({json.dumps(types)})")

    def append(self, kind, segment):
        self._page.evaluate(f'player.append("{kind}", "{base64.b64encode(segment).decode()}")')

    def finish(self):
        """What the page recorded: `samples` as [ms, playhead, buffered end, frames decoded, frames dropped,
        ready state], `events` as [ms, name, playhead], `first_picture` and `started` in media seconds, and
        `errors`."""
        return json.loads(self._page.evaluate("player.finish()"))
