"""The shipped program on a machine of the rig, installed and used as a user would."""

import collections
import json
import re
import shutil

import numpy
from PIL import Image

from rig.paths import DIST, program, windows_path
from rig.screen_text import find_text
from rig.wait import PATIENCE, wait_until

HOOKS = ("duplication", "schannel")
NOTICE_COLORS = 0xABD68A, 0xC3E7FF, 0xFAED97, 0xFACAC6
TRAY_MENU = ("Reset gamepads", "Run when my computer starts", "Restart", "Quit")


class App:
    """Installs the program from a folder. `settings` are the user's, as config.json keeps them."""

    def __init__(self, machine, source=DIST, /, **settings):
        self.machine = machine
        self.folder = machine.drive_c / "Program Files/Morvek"
        self.data = machine.drive_c / "users/root/AppData/Roaming/Morvek"
        self.process = None
        shutil.copytree(source, self.folder, dirs_exist_ok=True)
        self.data.mkdir(parents=True, exist_ok=True)
        if settings:
            stored = {key: {"value": value} for key, value in settings.items()}
            (self.data / "config.json").write_text(json.dumps(["", stored]))

    def tool(self, *arguments, hooks=()):
        """Runs a command of tests/system/desktop_probe."""
        return self.machine.run(program("system/desktop_probe"), *arguments, hooks=hooks)

    def remember(self, session):
        """Leaves a session as an earlier sign-in would have."""
        self.tool("remember", windows_path(self.data), session.id)
        return self

    def launch(self, *arguments, hooks=(), env=None):
        """Only starts a process, and returns it."""
        return self.machine.start(r"C:\Program Files\Morvek\morvekd.exe", *arguments, hooks=(*HOOKS, *hooks), env=env)

    def start(self, *arguments, **options):
        self.process = self.launch(*arguments, **options)
        self.window()
        return self

    def tray(self, label):
        self.tool("tray", TRAY_MENU.index(label))

    def resources(self):
        """The numbers of the program's threads, handles, resident megabytes, and of the keys of deleted certificate
        containers, which SChannel keeps one of for each DTLS session and which the handles leave out."""
        return tuple(map(int, re.search(r"^= (\d+) (\d+) (\d+) (\d+)", self.tool("resources"), re.M).groups()))

    def handle_kinds(self):
        """How many handles of each kind, with its name where it has one, the program holds, of those that `resources`
        counts: the registry keys of monitors that DXVK leaves open and the keys of deleted containers are left out."""
        listing = (line.split("\t", 1) for line in self.tool("handles").splitlines() if "\t" in line)
        return collections.Counter(
            f"{kind} {name}".rstrip()
            for kind, name in listing
            if kind != "Key" or (name and "Default_Monitor" not in name)
        )

    def quit(self):
        """Ends the program as logging off does, and returns its exit code."""
        self.tool("log-off")
        return self.process.wait()

    def window(self, title="Morvek"):
        """Waits for a window to show, and returns its X id."""

        def shown():
            assert self.process.running, self.process.output
            return self.machine.windows(title)

        return wait_until(shown, f"the window {title!r}")[0]

    def fills_the_screen(self):
        """Waits until the window covers the whole screen, as a stream's window does once the window manager has
        carried out the program's request; until then what is drawn at a place of the screen is not there."""
        whole = (0, 0, self.machine.width, self.machine.height)
        wait_until(lambda: self.machine.window_box(self.window()) == whole, "the window to fill the screen")

    def dismiss(self, title):
        """Waits for a message box, and closes it."""
        box = wait_until(lambda: self.machine.windows(title), f"the box {title!r}")[0]
        self.machine.press_in(box, "Return")

    def resize(self, width, height):
        """DXVK 2.6 keeps its Vulkan swap chain at the old size through ResizeBuffers, so the first picture presented
        after this is squeezed into the old size; the next one is right. A program that draws only on change shows the
        squeezed picture until something changes."""
        self.machine.xdotool("windowmove", self.window(), 0, 0, "windowsize", "--sync", self.window(), width, height)

    def sign_in(self, user):
        self.see("Forgot your password?")
        self.type(f"{user.email}\t{user.password}\n")
        if user.tfa:
            self.see("authenticator app")
            self.type(f"{user.tfa}\n")
        self.see("Computers")
        return self

    def join(self, host, name):
        """Connects to the computer of that name, whose user lets this one in."""
        self.see(name)
        self.click("Connect", which=-1)
        host.see("WAITING TO CONNECT")
        host.click("Accept")
        return self

    def find(self, text, box=None):
        return find_text(self.machine.screenshot(), text, box)

    def see(self, text, box=None, timeout=PATIENCE):
        """Waits for a text to be on screen, and returns where it is, from the top down."""
        return wait_until(lambda: self.find(text, box), f"{text!r} on screen", timeout)

    def see_notice(self, text):
        """Notices pass sooner than a whole screen can be read, so they are watched for by their colour."""

        def shown():
            picture = self.machine.screenshot()
            matches = numpy.isin(numpy.asarray(picture) @ (0x10000, 0x100, 1), NOTICE_COLORS)
            box = Image.fromarray(matches).getbbox()
            return matches.sum() > 10_000 and find_text(picture, text, box)

        wait_until(shown, f"the notice {text!r}", interval=0.2)

    def click_at(self, x, y):
        self.machine.xdotool("mousemove", x, y, "sleep", 0.1, "mousedown", 1, "sleep", 0.1, "mouseup", 1, "sleep", 0.1)

    def click(self, text, which=0, box=None, offset=(0, 0)):
        x, y = self.see(text, box)[which]
        self.click_at(x + offset[0], y + offset[1])

    def type(self, text):
        self.machine.xdotool("type", "--delay", 30, "--", text.replace("\n", "\r"))

    def press(self, *keys):
        self.machine.xdotool("key", "--delay", 100, *keys)

    @property
    def log(self):
        file = self.data / "log.txt"
        return file.read_text(errors="replace") if file.exists() else ""

    def logged(self, text, count=1):
        wait_until(lambda: self.log.count(text) >= count, f"{text!r} in the log")

    @property
    def settings(self):
        """What config.json holds now."""
        return {key: entry["value"] for key, entry in json.loads((self.data / "config.json").read_text())[1].items()}
