"""FFmpeg's own pipeline from one machine's screen to another's, with every delay turned off that it has a switch for."""

import subprocess
from contextlib import AbstractContextManager

from rig.wait import wait_until

PORT = 9000
ADDRESS = f"tcp://127.0.0.1:{PORT}?tcp_nodelay=1"
FFMPEG = "ffmpeg -nostdin -loglevel error -flags low_delay -probesize 32 -analyzeduration 0"
SENDER = (
    "-f x11grab -framerate 60 -draw_mouse 0 -video_size {0.width}x{0.height} -i {0.display}"
    " -c:v libx264 -preset ultrafast -tune zerolatency -pix_fmt yuv420p -flush_packets 1 -f flv"
)
# Left to itself SDL would draw through OpenGL, which shows nothing on these screens.
PLAIN_WINDOW = {"SDL_RENDER_DRIVER": "software", "SDL_FRAMEBUFFER_ACCELERATION": "0"}
RECEIVER = f"-f flv -i {ADDRESS}&listen=1 -fps_mode passthrough -threads 1 -f sdl2 -window_borderless 1 -window_x 0 -window_y 0"


class Pipeline(AbstractContextManager):
    """The receiver waits from the start; connect() starts the sender."""

    def __init__(self, source, sink):
        self._source, self._sender = source, None
        self._receiver = sink.start_native(*FFMPEG.split(), *RECEIVER.split(), "Reference", env=PLAIN_WINDOW)
        wait_until(lambda: subprocess.check_output(["ss", "-Hltn", f"sport = {PORT}"]), "the receiver to listen")

    def connect(self):
        self._sender = self._source.start_native(*FFMPEG.split(), *SENDER.format(self._source).split(), ADDRESS)

    @property
    def processes(self):
        return [self._sender.popen.pid], [self._receiver.popen.pid]

    def __exit__(self, *_):
        for process in filter(None, (self._sender, self._receiver)):
            process.kill()
