"""What the three back ends put on a real screen, judged by FFmpeg and by pictures composed here."""

import itertools
from pathlib import Path

import numpy
import pytest

from rig.media import colour_field, ffmpeg
from rig.probe import Probe
from rig.wait import wait_until

NONE, VULKAN, D3D11, D3D12 = 0, 2, 3, 4
BGRA, RGBA, BGR565, BGRA5551, AYUV, Y410, Y416, NV12, I420, P016, I420_16 = range(1, 12)
C444, C422, C420 = range(3)
SCANLINE, SHARPEN = 1, 2
WIDTH, HEIGHT = 320, 180
WHITE = 0xFFFFFFFF

E_OUTOFMEMORY, DXGI_ERROR_DEVICE_REMOVED = 0x8007000E, 0x887A0005
VK_ERROR_OUT_OF_DEVICE_MEMORY, VK_ERROR_DEVICE_LOST = -2, -4
VK_SUBOPTIMAL_KHR, VK_ERROR_OUT_OF_DATE_KHR = 1000001003, -1000001004
ONLY_FIFO, NO_BGRA = 1, 2  # What the stand-in's Vulkan surface offers.

# The members of TSQ_RenderDesc, in the probe's order.
DESC = "format rotation chroma filter effect0 effect1 level0 level1 full_range low_ten_bits layer".split()
DESC += "pitch rows width height aspect scale".split()

VALIDATION = {"VK_INSTANCE_LAYERS": "VK_LAYER_KHRONOS_validation", "VK_KHRONOS_VALIDATION_VALIDATE_SYNC": "true"}


class Canvas(Probe):
    def __init__(self, machine, folder, api):
        # Wine's Direct3D 12 needs Wine's own DXGI.
        wine_dxgi = {"WINEDLLOVERRIDES": machine.env["WINEDLLOVERRIDES"] + ";d3d11,dxgi=b"}
        env = {VULKAN: VALIDATION, D3D11: {}, D3D12: wine_dxgi}[api]
        super().__init__(machine, "platform/gfx/canvas_probe", hooks=["graphics_faults"], env=env)
        self.machine, self.api, self.folder = machine, api, folder
        self._paths = (folder / f"{number}.raw" for number in itertools.count())
        self.out_of_memory = VK_ERROR_OUT_OF_DEVICE_MEMORY if api == VULKAN else E_OUTOFMEMORY
        self.device_lost = VK_ERROR_DEVICE_LOST if api == VULKAN else DXGI_ERROR_DEVICE_REMOVED
        assert self.ask("gfx", api, 1) == [1, api]

    def _file(self, data):
        if data is None:
            return "-"
        path = next(self._paths)
        path.write_bytes(bytes(data))
        return path

    def quad(self, data, **desc):
        desc = dict(pitch=WIDTH, rows=HEIGHT, width=WIDTH, height=HEIGHT) | desc
        self.ask("quad", self._file(data), *(desc.get(name, 0) for name in DESC))

    def picture(self, rgb, alpha=255, **desc):
        height, width, _ = rgb.shape
        size = dict(pitch=width, rows=height, width=width, height=height)
        self.quad(with_alpha(rgb, alpha), format=RGBA, **size | desc)

    def texture(self, id, rgba):
        height, width = (0, 0) if rgba is None else rgba.shape[:2]
        return self.ask("texture", id, self._file(rgba), width, height) == [1]

    def ui(self, *rectangles, clear=False):
        """Each rectangle is (box, clip, colour, texture)."""
        words = [word for box, clip, *rest in rectangles for word in (*box, *clip, *rest)]
        self.ask("ui", int(clear), len(rectangles), *words)

    def frame(self, draw):
        draw()
        self.ask("present")

    def counts(self, *calls):
        return [self.ask("count", call)[0] for call in calls]

    def shows(self, expected, draw, tolerance=0, what="the picture"):
        """Draws frames until the screen is as expected: the window may not be mapped or resized yet."""
        height, width, _ = expected.shape
        worst = screen = origin = None

        def matches():
            nonlocal worst, screen, origin
            self.frame(draw)
            x, y = origin = self.ask("origin")
            screen = self.machine.screenshot()
            seen = numpy.asarray(screen, int)[y : y + height, x : x + width]
            worst = numpy.abs(seen - expected).max()
            return worst <= tolerance

        try:
            wait_until(matches, timeout=30)
        except TimeoutError:
            screen.save(self.folder / "unlike.png")
            windows = self.machine.shown()
            pytest.fail(
                f"{what} is off by {worst} at {origin} in {self.folder / 'unlike.png'}; on the screen:\n{windows}"
            )

    def logged(self):
        return [line.removeprefix("log ") for line in self.process.lines if line.startswith("log ")]

    def close(self):
        if self.api == VULKAN and self.ask("gfx", VULKAN, 0) == [1, VULKAN]:
            assert "VkLayer_khronos_validation" in loaded_by("canvas_probe", self.machine)
        assert self.process.wait() == 0, self.process.output
        assert "Validation" not in self.process.output, self.process.output


def loaded_by(name, machine):
    """The memory maps of a machine's processes of that name."""
    maps = ""
    for process in Path("/proc").glob("[0-9]*"):
        try:
            if name in (process / "comm").read_text() and bytes(machine.prefix) in (process / "environ").read_bytes():
                maps += (process / "maps").read_text()
        except OSError:
            pass
    return maps


@pytest.fixture(params=[D3D11, D3D12, VULKAN], ids=["d3d11", "d3d12", "vulkan"])
def canvas(request, machine, tmp_path):
    canvas = Canvas(machine, tmp_path, request.param)
    yield canvas
    canvas.close()


def field(width=WIDTH, height=HEIGHT, seed=1):
    return numpy.asarray(colour_field(width, height, seed))


def with_alpha(rgb, alpha):
    return numpy.dstack([rgb, numpy.full(rgb.shape[:2], alpha)]).astype(numpy.uint8)


def on_black(rgb, x, y, width=WIDTH, height=HEIGHT):
    view = numpy.zeros((height, width, 3), int)
    view[y : y + rgb.shape[0], x : x + rgb.shape[1]] = rgb
    return view


def convert(data, size, source, target, full_range):
    span = "pc" if full_range else "tv"
    way = "out" if source == "rgb24" else "in"
    scale = f"scale={way}_color_matrix=bt709:{way}_range={span}:flags=neighbor+accurate_rnd+full_chroma_int"
    raw = ["-f", "rawvideo", "-pix_fmt"]
    return ffmpeg(*raw, source, "-s", "%dx%d" % size, "-i", "-", "-vf", scale, *raw, target, "-", data=data).stdout


FORMATS = {
    "bgra": dict(format=BGRA),
    "rgba": dict(format=RGBA),
    "rgb565le": dict(format=BGR565),
    "rgb555le": dict(format=BGRA5551),
    "vuya": dict(format=AYUV),
    "xv30le": dict(format=Y410),
    "xv36le": dict(format=Y416),
    "nv12": dict(format=NV12, chroma=C420),
    "nv24": dict(format=NV12, chroma=C444),
    "yuv420p": dict(format=I420, chroma=C420),
    "yuv422p": dict(format=I420, chroma=C422),
    "yuv444p": dict(format=I420, chroma=C444),
    "p010le": dict(format=P016, chroma=C420),
    "p410le": dict(format=P016, chroma=C444),
    "yuv420p10le": dict(format=I420_16, chroma=C420, low_ten_bits=1),
    "yuv444p10le": dict(format=I420_16, chroma=C444, low_ten_bits=1),
}


def test_every_format_matches_ffmpeg(canvas):
    padded = WIDTH + 34, HEIGHT + 12
    for seed, (name, full_range) in enumerate(itertools.product(FORMATS, [0, 1])):
        image = convert(field(*padded, seed).tobytes(), padded, "rgb24", name, full_range)
        rgb = numpy.frombuffer(convert(image, padded, name, "rgb24", full_range), numpy.uint8)
        expected = rgb.reshape(padded[1], padded[0], 3)[:HEIGHT, :WIDTH]
        desc = FORMATS[name] | dict(full_range=full_range, pitch=padded[0], rows=padded[1])
        canvas.shows(expected, lambda: canvas.quad(image, **desc), 2, f"{name}, full range {full_range},")
    assert not canvas.logged()


def test_letterbox_rotation_and_scale(canvas):
    wide, tall = field(320, 120), field(180, 120)
    for expected, image, desc in [
        (on_black(wide, 0, 30), wide, {}),
        (on_black(numpy.rot90(tall, -1), 100, 0), tall, dict(rotation=1)),
        (on_black(numpy.rot90(wide, 2), 0, 30), wide, dict(rotation=2)),
        (on_black(numpy.rot90(tall, 1), 100, 0), tall, dict(rotation=3)),
        (on_black(tall[:119, :179], 71, 31), tall, dict(scale=1, width=179, height=119)),
        (on_black(wide, 0, 30), wide, dict(scale=2)),
        (on_black(wide[:, :160].repeat(2, axis=1), 0, 30), wide, dict(width=160, aspect=320 / 120)),
    ]:
        canvas.shows(expected, lambda: canvas.picture(image, **desc), what=str(desc))


def test_filters_and_effects(canvas):
    canvas.ask("resize", 320, 480)
    edge = numpy.array([[[0] * 3, [255] * 3]])
    texel = (numpy.arange(320) + 0.5) / 160
    offset = texel % 1 - 0.5
    for curve, desc in [
        (0 * offset, dict(filter=0)),
        (offset, dict(filter=7)),
        (4 * offset**3, dict(filter=1, effect0=SHARPEN, level0=0.4)),
        (16 * offset**5, dict(filter=1, effect1=SHARPEN, level1=0.5)),
    ]:
        expected = numpy.zeros((480, 320, 3)) + 255 * numpy.clip(texel // 1 + curve, 0, 1)[:, None]
        canvas.shows(expected, lambda: canvas.picture(edge, aspect=2 / 3, **desc), 2, str(desc))

    image = field(320, 480)
    striped = image * numpy.resize([0.5, 1], 480)[:, None, None]
    canvas.shows(striped, lambda: canvas.picture(image, effect1=SCANLINE, level1=0.5), 1)
    canvas.shows(on_black(field(), 0, 150, 320, 480), lambda: canvas.picture(field(), effect0=SCANLINE))


def test_last_image_stays_when_none_or_a_bad_one_comes(canvas):
    image = field()
    canvas.shows(image, lambda: canvas.picture(image))

    def draw():
        for bad in [dict(width=WIDTH + 1), dict(height=60000), dict(width=0), dict(layer=2)]:
            canvas.picture(255 - image, **bad)
        canvas.quad(bytes(WIDTH * HEIGHT * 3 // 2), format=NV12, chroma=C420, height=1)  # No row of chroma.
        canvas.quad(None, format=NV12)
        canvas.quad(bytes(16), format=12)
        canvas.quad(None, rotation=2)

    canvas.shows(numpy.rot90(image, 2), draw)


def test_the_surface_is_the_callers_until_an_image_comes_and_then_never_undrawn(canvas):
    white = numpy.full((HEIGHT, WIDTH, 3), 255)
    everywhere = 0, 0, WIDTH, HEIGHT
    assert canvas.texture(1, with_alpha(white[:1, :1], 255))

    def under(draw):
        return lambda: (canvas.ui((everywhere, everywhere, WHITE, 1), clear=True), draw())

    canvas.shows(white, under(lambda: canvas.quad(None)))
    # An image that cannot be shown, with none before it, leaves layer 0 black, and so does every frame after it.
    for draw in [lambda: canvas.picture(field(), width=WIDTH + 1), lambda: canvas.quad(None)]:
        canvas.shows(0 * white, under(draw))


def test_interface_and_second_layer_over_video(canvas):
    video, badge, icon = field(), field(40, 20, 2), field(33, 20, 3)
    everywhere = 0, 0, WIDTH, HEIGHT
    assert canvas.texture(1, with_alpha(numpy.full((1, 1, 3), 255), 255))
    assert canvas.texture(0xFFFFFFFF, with_alpha(icon, 255))

    def draw():
        canvas.picture(video)
        canvas.picture(badge, alpha=51, layer=1, scale=1)
        canvas.ui(
            ((0, 0, 100, 100), (-5, -5, 40, 30), 0x800000FF, 1),
            ((200, 20, 233, 40), everywhere, WHITE, 0xFFFFFFFF),
            ((0, 120, 60, 170), (10.5, 129.5, 30.4, 149.6), 0xFF00FF00, 1),
            (everywhere, (WIDTH, 0, 2 * WIDTH, HEIGHT), WHITE, 1),
            (everywhere, everywhere, WHITE, 0),
            (everywhere, everywhere, WHITE, 99),
        )

    expected = video.astype(float)
    expected[80:100, 140:180] += (badge - expected[80:100, 140:180]) * 0.2
    expected[:30, :40] += ((255, 0, 0) - expected[:30, :40]) * 128 / 255
    expected[20:40, 200:233] = icon
    expected[130:150, 10:30] = 0, 255, 0
    canvas.shows(expected, draw, 1.5)

    canvas.shows(0 * video, lambda: (canvas.picture(video), canvas.ui(clear=True)))
    assert not canvas.texture(1, None) and canvas.ask("has", 1) == [0]
    assert canvas.ask("texture", 0xFFFFFFFF, Path(__file__), 0, 4) == [0] == canvas.ask("has", 0xFFFFFFFF)


def test_renderers_and_textures_may_be_used_twice_in_a_frame(canvas):
    large, small, left, right = field(100, 100), field(20, 20, 2), field(50, 50, 3), field(30, 30, 4)

    def draw():
        canvas.ui(clear=True)
        canvas.picture(large, layer=1, scale=1)
        canvas.picture(small, layer=1, scale=1)
        for x, image in [(0, left), (250, right)]:
            canvas.texture(1, with_alpha(image, 255))
            canvas.ui(((x, 0, x + len(image), len(image)), (0, 0, WIDTH, HEIGHT), WHITE, 1))
        canvas.texture(1, None)

    expected = on_black(large, 110, 40) + on_black(left, 0, 0) + on_black(right, 250, 0)
    expected[80:100, 150:170] = small
    canvas.shows(expected, draw, 1)
    draw()  # The graphics are detached in the middle of this frame.


def test_steady_frame_makes_nothing_and_uploads_each_plane_once(canvas):
    def draw():
        canvas.quad(bytes(WIDTH * HEIGHT * 3 // 2), format=I420, chroma=C420)

    canvas.shows(numpy.zeros((HEIGHT, WIDTH, 3)) + (0, 77, 0), draw, 1)
    calls = "create", "resize", "map", "upload", "draw"
    canvas.counts(*calls)
    for _ in range(5):
        canvas.frame(draw)
    # Direct3D 11 maps the texture itself.
    assert canvas.counts(*calls) == [0, 0, 15, 0 if canvas.api == D3D11 else 15, 5]

    canvas.ask("count", "present")
    canvas.ask("present")
    assert canvas.counts("present") == [0]


def test_interface_buffers_grow_with_room_to_spare_and_survive_failures(canvas):
    assert canvas.texture(1, with_alpha(numpy.full((1, 1, 3), 255), 255))

    def squares(count):
        hidden = (0, 0, 1, 1), (-2, -2, -1, -1), WHITE, 1
        return lambda: canvas.ui(
            *[hidden] * (count - 1), ((0, 0, count // 25, 9), (0, 0, 320, 9), WHITE, 1), clear=True
        )

    for count, buffers_made in [(25, 2), (1305, 0), (1306, 1)]:
        canvas.counts("create")
        canvas.frame(squares(count))
        assert canvas.counts("create") == [buffers_made]

    for call, count in [("create", 100), ("map", 200)]:
        canvas.ask("force", call, canvas.out_of_memory)
        canvas.frame(squares(4000))
        canvas.shows(on_black(numpy.full((9, count // 25, 3), 255), 0, 0), squares(count))


def test_video_survives_failed_uploads(canvas):
    canvas.shows(field(), lambda: canvas.picture(field()))
    for seed, call in enumerate(["create", "map"], 2):
        canvas.ask("force", call, canvas.out_of_memory)
        canvas.frame(lambda: canvas.picture(field(16 * seed, 9 * seed)))
        canvas.frame(lambda: canvas.quad(None))
        canvas.shows(field(seed=seed), lambda: canvas.picture(field(seed=seed)))


def test_a_refused_image_or_a_failed_upload_leaves_the_last_picture_in_every_frame(canvas):
    image, other = field(), field(32, 18, 3)
    canvas.shows(image, lambda: canvas.picture(image))
    frames = [lambda: canvas.picture(other, width=33), lambda: canvas.picture(other, height=60000)]
    for call in ["create", "map"]:
        frames.append(lambda call=call: (canvas.ask("force", call, canvas.out_of_memory), canvas.picture(other)))
        frames.append(lambda: canvas.quad(None))

    for draw in frames:
        canvas.counts("draw")
        canvas.frame(draw)
        assert canvas.counts("draw") == [1]
    # Drawn again with what the refused image said of its size, the last picture keeps its own.
    canvas.shows(image, lambda: canvas.quad(None, height=60000))


def test_a_frame_whose_constants_cannot_be_written_is_black(canvas):
    image = field()
    canvas.shows(image, lambda: canvas.picture(image))
    black = numpy.zeros_like(image)
    canvas.shows(black, lambda: (canvas.ask("force", "map", canvas.out_of_memory), canvas.quad(None, rotation=2)))
    canvas.shows(numpy.rot90(image, 2), lambda: canvas.quad(None, rotation=2))


def test_drawing_goes_on_after_a_resize_even_one_that_fails(canvas):
    for size, failure in [((320, 180), 0), ((500, 300), 0), ((240, 200), canvas.out_of_memory)]:
        canvas.ask("force", "resize", failure)
        canvas.ask("resize", *size)
        canvas.shows(field(*size), lambda: canvas.picture(field(*size)))

    # Back at the old size, the buffers that the failure took away must still be made again.
    canvas.ask("force", "resize", canvas.out_of_memory)
    canvas.ask("resize", 400, 400)
    canvas.frame(lambda: canvas.picture(field()))
    canvas.ask("resize", 240, 200)
    canvas.shows(field(240, 200, 2), lambda: canvas.picture(field(240, 200, 2)))


def test_drawing_goes_on_after_a_lost_device(canvas):
    calls = ["present", "acquire" if canvas.api == VULKAN else "resize"]
    for seed, call in enumerate(calls):
        assert canvas.texture(1, with_alpha(field(8, 8), 255))
        canvas.frame(lambda: canvas.picture(field()))
        canvas.counts("device")
        canvas.ask("force", call, canvas.device_lost)
        image = field(400 + seed, 200, seed)
        canvas.ask("resize", 400 + seed, 200)
        canvas.frame(lambda: canvas.picture(field()))
        canvas.shows(image, lambda: canvas.picture(image))
        assert canvas.counts("device") == [1] and canvas.ask("has", 1) == [0]

    name, chain = {D3D11: ("d3d11", "IDXGISwapChain2"), D3D12: ("d3d12", "IDXGISwapChain3")}.get(canvas.api, ("", ""))
    lines = [f"tsq_{name}_ctx_present: '{chain}_Present'", f"{name}_ctx_refresh: '{chain}_ResizeBuffers'"]
    assert canvas.logged() == [f"{line} failed with HRESULT 0x887A0005" for line in lines if name]


def test_an_idle_window_learns_of_a_loss_and_can_replace_its_textures(canvas):
    icon = with_alpha(field(8, 8), 255)
    assert canvas.texture(1, icon)
    canvas.ask("force", "present", canvas.device_lost)
    wait_until(lambda: canvas.frame(lambda: canvas.ui(clear=True)) or canvas.counts("present") == [1])
    assert canvas.ask("has", 1) == [0] and canvas.texture(1, icon)
    canvas.shows(on_black(field(8, 8), 0, 0), lambda: canvas.ui(((0, 0, 8, 8), (0, 0, 8, 8), WHITE, 1), clear=True), 1)


@pytest.mark.parametrize("canvas", [D3D11, D3D12], indirect=True)
def test_direct3d_asks_again_for_a_device_refused_after_a_loss(canvas):
    """As while other windows still hold the lost device, or while the driver is being updated."""
    canvas.counts("device")
    for call in ["present", "device"]:
        canvas.ask("force", call, canvas.device_lost)
    canvas.frame(lambda: canvas.picture(field()))
    canvas.shows(field(seed=2), lambda: canvas.picture(field(seed=2)))
    assert canvas.counts("device") == [2]


def test_failed_rebuild_draws_nothing_until_the_api_is_set_again(canvas):
    canvas.ask("force", "present", canvas.device_lost)
    canvas.ask("force", "device", canvas.out_of_memory)
    for _ in range(3):
        canvas.frame(lambda: (canvas.picture(field()), canvas.ui(clear=True)))
    assert not canvas.texture(1, with_alpha(field(8, 8), 255))
    assert canvas.counts("present") == [1]

    assert canvas.ask("gfx", canvas.api, 0) == [1, canvas.api]
    canvas.shows(field(seed=2), lambda: canvas.picture(field(seed=2)))


@pytest.mark.parametrize("canvas", [VULKAN], indirect=True)
def test_vulkan_remakes_a_stale_swap_chain(canvas):
    canvas.shows(field(), lambda: canvas.picture(field()))
    cases = [("acquire", VK_SUBOPTIMAL_KHR), ("acquire", VK_ERROR_OUT_OF_DATE_KHR), ("present", VK_SUBOPTIMAL_KHR)]
    for seed, (call, result) in enumerate(cases, 2):
        canvas.counts("resize", "device")
        canvas.ask("force", call, result)
        canvas.frame(lambda: canvas.picture(field()))
        canvas.shows(field(seed=seed), lambda: canvas.picture(field(seed=seed)))
        assert canvas.counts("resize", "device") == [1, 0]


@pytest.mark.parametrize("canvas", [D3D11], indirect=True)
def test_choice_of_api(canvas):
    for api in [1, 5, 7, -1]:
        assert canvas.ask("gfx", api, 0) == [1, D3D11]
    # The machine's usual DXGI makes no swap chain for Direct3D 12.
    assert canvas.ask("gfx", D3D12, 0) == [1, D3D11]
    canvas.shows(field(), lambda: canvas.picture(field()))
    for api, outcome in [(D3D12, [1, D3D11]), (VULKAN, [0, NONE]), (D3D11, [0, NONE])]:
        canvas.ask("force", "device", -1)
        assert canvas.ask("gfx", api, 1) == outcome

    assert canvas.ask("gfx", D3D11, 1) == [1, D3D11] and canvas.ask("gfx", NONE, 1) == [0, NONE]
    canvas.counts("draw")
    canvas.frame(lambda: canvas.picture(field()))
    assert canvas.counts("draw") == [0]


@pytest.mark.parametrize("canvas", [D3D11], indirect=True)
@pytest.mark.parametrize(
    "windows, attempts, model",
    [
        (0, 1, None),
        (10, 1, None),
        (81, 2, "flip-sequential model"),
        (80, 3, "flip-sequential model throttled by the device"),
        (7, 4, "bit-block transfer model throttled by the device"),
    ],
    ids=["flip-discard", "without-tearing", "windows-8.1", "windows-8", "windows-7"],
)
def test_direct3d_11_draws_with_the_swap_chains_of_older_windows(canvas, windows, attempts, model):
    canvas.ask("windows", windows)
    canvas.counts("chain")
    assert canvas.ask("gfx", D3D11, 0) == [1, D3D11]
    assert canvas.counts("chain") == [attempts]
    for seed, size in enumerate([(320, 180), (400, 240)]):
        canvas.ask("resize", *size)
        canvas.shows(field(*size, seed), lambda: canvas.picture(field(*size, seed)))

    # A rebuilt device finds the same swap chain, and the fall-back is not told of again.
    canvas.ask("force", "present", canvas.device_lost)
    canvas.frame(lambda: canvas.picture(field()))
    canvas.shows(field(400, 240, 3), lambda: canvas.picture(field(400, 240, 3)))
    assert canvas.counts("chain") == [attempts]

    fallback = [f"d3d11_ctx_init: No flip-discard swap chain (HRESULT 0x887A0001); using the {model}"]
    lost = "tsq_d3d11_ctx_present: 'IDXGISwapChain2_Present' failed with HRESULT 0x887A0005"
    assert canvas.logged() == fallback * bool(model) + [lost]


@pytest.mark.parametrize("canvas", [D3D11], indirect=True)
def test_direct3d_11_takes_no_older_swap_chain_for_a_refusal_that_is_not_of_an_older_windows(canvas):
    canvas.counts("chain")
    canvas.ask("force", "chain", canvas.out_of_memory)
    assert canvas.ask("gfx", D3D11, 0) == [0, NONE]
    assert canvas.counts("chain") == [1]
    assert canvas.ask("gfx", D3D11, 0) == [1, D3D11]
    canvas.shows(field(), lambda: canvas.picture(field()))
    assert not [line for line in canvas.logged() if "No flip-discard" in line]


@pytest.mark.parametrize("canvas", [D3D12], indirect=True)
def test_direct3d_12_tears_only_where_the_system_has_tearing(canvas):
    canvas.ask("windows", 10)
    assert canvas.ask("gfx", D3D12, 0) == [1, D3D12]
    for seed, size in enumerate([(320, 180), (400, 240)]):
        canvas.ask("resize", *size)
        canvas.shows(field(*size, seed), lambda: canvas.picture(field(*size, seed)))


@pytest.mark.parametrize("canvas", [VULKAN], indirect=True)
def test_vulkan_makes_its_swap_chain_of_what_the_surface_offers(canvas):
    # Only FIFO is sure to be offered; without vsync it is taken when nothing faster is.
    canvas.ask("surface", ONLY_FIFO)
    assert canvas.ask("gfx", VULKAN, 0) == [1, VULKAN]
    canvas.shows(field(), lambda: canvas.picture(field()))

    canvas.ask("surface", NO_BGRA)
    assert canvas.ask("gfx", VULKAN, 1) == [0, NONE]
    canvas.ask("surface", 0)
    assert canvas.ask("gfx", VULKAN, 0) == [1, VULKAN]
    canvas.shows(field(seed=2), lambda: canvas.picture(field(seed=2)))
