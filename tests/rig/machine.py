"""One Windows computer: a Wine prefix with its own screen, window manager and sound card."""

import contextlib
import itertools
import os
import re
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path

from PIL import ImageGrab
from Xlib import X, display, error

from rig.paths import STANDINS, windows_path
from rig.process import Process
from rig.wait import PATIENCE, wait_until

TEMPLATE = Path(os.environ["WINEPREFIX"])
SPEAKERS = "speakers"  # What is played there can be recorded from "speakers.monitor".
# Windows moves a window within SetWindowPos. Here the window manager and the X server do it in steps (the frame
# changed for the new style, the window resized, then the frame moved), and Wine's X11 driver takes whatever geometry
# it reads after its request for the answer: it writes that back to the window and drops what was asked. When the later
# steps waited behind a busy machine's programs, a window going full screen stayed at its old place or size. Ahead of
# all programs, the two finish their steps before the driver acts on the first, as the system would.
AHEAD_OF_PROGRAMS = ["chrt", "--fifo", "1"]


def _copy_or_link(source, target):
    if os.path.getsize(source) > 16384 and not source.endswith(".reg"):
        os.symlink(source, target)
    else:
        shutil.copy(source, target)


def _named(window):
    """The title and class of a window, or of the first one inside it that has them, as in a window manager's frame."""
    title, kind = window.get_wm_name(), window.get_wm_class()
    if title or kind:
        return f"{title!r} {kind}"
    for inner in window.query_tree().children:
        if named := _named(inner):
            return named
    return ""


def _state(pid):
    """A process's state as the kernel shows it: R, S, D, T (stopped), Z; X when it is gone."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rpartition(")")[2].split()[0]
    except OSError:
        return "X"


class Machine:
    """With `shown_on`, an X display, the machine's screen is a window there. `dpi` is what Windows takes its screen for: 96 at 100%."""

    def __init__(self, width=1280, height=720, window_manager=True, shown_on=None, dpi=96):
        self.width, self.height, self.dpi = width, height, dpi
        self.folder = Path(tempfile.mkdtemp(prefix="machine-"))
        self.prefix = self.folder / "wine"
        self.drive_c = self.prefix / "drive_c"
        self.framebuffer = self.folder / "Xvfb_screen0"
        self.processes = []
        self._services = []
        self.env = os.environ | {
            "HOME": str(self.folder),
            "XDG_RUNTIME_DIR": str(self.folder),
            "PULSE_SERVER": f"unix:{self.folder}/pulse.socket",
            "WINEPREFIX": str(self.prefix),
            # Wine's own Direct3D 11 has neither the frame-latency waitable nor NV12 targets.
            # Its Wintab would hide the stand-in.
            "WINEDLLOVERRIDES": os.environ["WINEDLLOVERRIDES"] + ";d3d11,dxgi,wintab32=n",
            "DXVK_LOG_LEVEL": "none",
            "DXVK_STATE_CACHE": "0",
            "MESA_SHADER_CACHE_DIR": str(TEMPLATE.parent / "mesa"),
            "GST_REGISTRY": str(TEMPLATE.parent / "gstreamer.bin"),
            # x264enc would hold back 55 frames.
            "GST_PLUGIN_FEATURE_RANK": "openh264enc:300,x264enc:0",
            "RIG_FRAMEBUFFER": windows_path(self.framebuffer),
        }
        self._start_screen(window_manager, shown_on)
        self._start_sound()
        self._start_wine()

    def _service(self, *command, env=None):
        self._services.append(Process(command, env=env or self.env))
        return self._services[-1]

    def _start_screen(self, window_manager, shown_on):
        number = next(n for n in itertools.count(70) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
        self.display = self.env["DISPLAY"] = f":{number}"
        size = f"{self.width}x{self.height}x24"
        common = [self.display, "-dpi", 96, "-ac", "-noreset", "-displayfd", 1]
        if shown_on:
            outer = os.environ | {"DISPLAY": shown_on}
            server = self._service(
                *AHEAD_OF_PROGRAMS, "Xephyr", *common, "-screen", size, "-title", "Morvek", env=outer
            )
        else:
            server = self._service(
                *AHEAD_OF_PROGRAMS, "Xvfb", *common, "-screen", 0, size, "-fbdir", self.folder, "-nocursor"
            )
        server.expect(rf"^{number}$")
        # The server's keyboard takes the mapping of the device that typed last, and the first key pressed through
        # XTEST switches it to that device's, which every client is told is a new mapping. The window manager then
        # drops all its key bindings and grabs them again, and a key pressed in between passes them by: the first
        # Alt+F4 of a test came to the program as a plain key. So the keyboard is used once before any client starts.
        self.xdotool("key", "shift")
        self.window_manager = None
        if window_manager:
            self.window_manager = self._service(*AHEAD_OF_PROGRAMS, "openbox", "--startup", "echo managing")
            self.window_manager.expect("managing")

    def _start_sound(self):
        modules = [
            f"module-null-sink sink_name={SPEAKERS} rate=48000 norewinds=1",
            f"module-native-protocol-unix auth-anonymous=1 socket={self.folder}/pulse.socket",
        ]
        options = ["-n", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm"]
        self._service("pulseaudio", *options, *(f"--load={module}" for module in modules))
        wait_until((self.folder / "pulse.socket").exists, "the sound server")

    def _start_wine(self):
        # A build that runs a tool under Wine meanwhile has the template's registry saved through temporary files.
        saving = shutil.ignore_patterns("reg*.tmp")
        shutil.copytree(TEMPLATE, self.prefix, symlinks=True, copy_function=_copy_or_link, ignore=saving)
        quiet = dict(env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "--persistent"], check=True, **quiet)
        # Without a task bar to dock in, tray icons would get a window of their own, on top of all others.
        no_tray = [r"HKCU\Software\Wine\Explorer", "/v", "ShowSystray", "/t", "REG_DWORD", "/d", "0", "/f"]
        subprocess.run(["wine", "reg", "add", *no_tray], check=True, **quiet)
        if self.dpi != 96:
            scale = [r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(self.dpi), "/f"]
            subprocess.run(["wine", "reg", "add", *scale], check=True, **quiet)
        # Windows always has a desktop. Wine's comes with the first window and goes with the last program, and a
        # window that must wait for a new one fails with ERROR_INVALID_WINDOW_HANDLE once Wine's own time limit has
        # run out, as it does on a loaded machine. So a program that only waits for its input holds the desktop, which
        # a call that needs it brings up now, before any test.
        self._service("wine", "cmd.exe")
        subprocess.run(["wine", "rundll32", "user32.dll,GetDesktopWindow"], check=True, **quiet)

    def start(self, program, *arguments, hooks=(), env=None, cwd=None):
        """Starts a Windows program. `hooks` names stand-ins to load before its main()."""
        # Wine would only exit with 53, as it does for a missing DLL.
        assert not isinstance(program, Path) or program.exists(), f"{program} has not been built"
        env = self.env | (env or {})
        command = [windows_path(program) if isinstance(program, Path) else program, *arguments]
        if hooks:
            # A stand-in has a Windows half, a Unix half, or both.
            halves = {kind: [STANDINS / f"{name}.{kind}" for name in hooks] for kind in ("dll", "so")}
            assert all(dll.exists() or so.exists() for dll, so in zip(*halves.values())), f"{hooks} are not all built"
            env["RIG_HOOKS"] = ";".join(windows_path(dll) for dll in halves["dll"] if dll.exists())
            command.insert(0, STANDINS / "preload.exe")
            if unix_halves := [str(so) for so in halves["so"] if so.exists()]:
                env["LD_PRELOAD"] = ":".join(unix_halves)
        return self.start_native("wine", *command, env=env, cwd=cwd)

    def run(self, program, *arguments, timeout=PATIENCE, **options):
        """Runs a Windows program, which must succeed, and returns its output."""
        process = self.start(program, *arguments, **options)
        assert process.wait(timeout) == 0, process.output
        return process.output

    def start_native(self, *command, env=None, cwd=None):
        """Starts a Linux program on this machine's screen and sound card."""
        self.processes.append(Process(command, env=self.env | (env or {}), cwd=cwd or self.folder))
        return self.processes[-1]

    def xdotool(self, *arguments, check=True):
        """Its answer. Unchecked, it is empty where xdotool finds nothing, as no window for a search."""
        command = ["xdotool", *map(str, arguments)]
        errors = None if check else subprocess.DEVNULL
        return subprocess.run(
            command, env=self.env, check=check, stdout=subprocess.PIPE, stderr=errors, text=True
        ).stdout.strip()

    def activate(self, window):
        """Brings a window to the front, and waits until it has the keyboard in the eyes of both the window manager and
        the X server. xdotool's own --sync returns at once, and succeeds, while no window is active; and it sends a key
        that is chained after it to the window itself, past the window manager, whenever the input focus is not on
        that window at that instant."""
        self.xdotool("windowactivate", window)

        def focused():
            found = [self.xdotool(query, check=False) for query in ("getactivewindow", "getwindowfocus")]
            return found == [str(window)] * 2

        wait_until(focused, f"the window {window} to have the keyboard")

    def press_in(self, window, *keys):
        """Presses keys in a window as its user would: through the X server, where the window manager's bindings, such
        as Alt+F4, see them first."""
        self.activate(window)
        self.xdotool("key", *keys)

    def pointer(self):
        return [int(word.partition(":")[2]) for word in self.xdotool("getmouselocation").split()[:2]]

    def windows(self, title):
        """The X ids of the visible windows with exactly this title."""
        command = ["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"]

        # xdotool walks the window tree, and a window destroyed under its walk ends it with a BadWindow error and
        # an empty answer, as if nothing matched: that answer was lost, not given, so the tree is walked again.
        def walked():
            search = subprocess.run(command, env=self.env, capture_output=True, text=True)
            return "BadWindow" not in search.stderr and [search.stdout.split()]

        return wait_until(walked, f"a walk of the windows for {title!r}")[0]

    def window_box(self, window):
        """Where a window's inside is on the screen, as (x, y, width, height). xdotool counts a frame in twice."""
        command = ["xwininfo", "-id", str(window)]
        shown = subprocess.run(command, env=self.env, check=True, stdout=subprocess.PIPE, text=True).stdout
        fields = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
        return tuple(int(re.search(rf"{field}:\s*(-?\d+)", shown)[1]) for field in fields)

    def shown(self):
        """What is on the screen, a line for each window that is mapped there, topmost first: where it is, its title
        and the program that made it, for a test that finds the screen unlike what it drew."""
        connection = display.Display(self.display)
        root = connection.screen().root
        lines = []
        try:
            for top in reversed(root.query_tree().children):
                try:
                    attributes = top.get_attributes()
                    if attributes.map_state != X.IsViewable:
                        continue
                    geometry = top.get_geometry()
                    unseen = " (input only)" if attributes.win_class == X.InputOnly else ""
                    box = f"{geometry.width}x{geometry.height}+{geometry.x}+{geometry.y}"
                    lines.append(f"{box}{unseen} {_named(top)}")
                except error.BadWindow:
                    pass  # Gone since the walk.
            focus = connection.get_input_focus().focus
            lines.append(f"the keyboard's focus: {_named(focus) if isinstance(focus, type(root)) else focus}")
        finally:
            connection.close()
        if self.window_manager and _state(self.window_manager.popen.pid) in "TtZX":
            lines.append(f"the window manager is in state {_state(self.window_manager.popen.pid)}")
        return "\n".join(lines)

    def install(self, standin, name=None):
        """Puts a stand-in into the system folder, where a vendor's driver would have put its DLL."""
        target = self.drive_c / "windows/system32" / (name or f"{standin}.dll")
        target.unlink(missing_ok=True)
        shutil.copy(STANDINS / f"{standin}.dll", target)

    def set_registry(self, key, name, value):
        kind = "REG_DWORD" if isinstance(value, int) else "REG_SZ"
        self.run("reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f")

    def registry(self, key, name):
        """A value's last word; None when it is missing."""
        query = self.start("reg", "query", key, "/v", name)
        return query.output.split()[-1] if query.wait() == 0 else None

    def screenshot(self):
        return ImageGrab.grab(xdisplay=self.display)

    def end_processes(self):
        while self.processes:
            self.processes.pop().kill()

    def wine_processes(self):
        """The ids of the processes that run in this machine's prefix, the server among them, but not its screen,
        window manager or sound server."""
        marker = f"WINEPREFIX={self.prefix}\0".encode()
        services = {service.popen.pid for service in self._services if service.command[0] != "wine"}
        found = []
        for folder in Path("/proc").glob("[0-9]*"):
            with contextlib.suppress(OSError):
                if marker in (folder / "environ").read_bytes() and int(folder.name) not in services:
                    found.append(int(folder.name))
        return found

    def close(self):
        self.end_processes()
        # The server's --kill ends only the server. Its clients are left blocked for ever on a read, a machine's worth
        # of memory each time, so they are ended here, by the prefix in their environment.
        subprocess.run(["wineserver", "--kill=9"], env=self.env)
        for pid in self.wine_processes():
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        wait_until(lambda: not self.wine_processes(), "the machine's programs to end")
        for service in reversed(self._services):
            service.popen.terminate()
            service.popen.wait()
        shutil.rmtree(self.folder, ignore_errors=True)
