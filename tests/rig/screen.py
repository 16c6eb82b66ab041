"""The user interface without a window (tests/ui/screen_probe), read and clicked by its texts."""

import json
import re
from typing import NamedTuple

from rig.paths import CHECKOUT, program, windows_path
from rig.wait import wait_until

_HEADERS = CHECKOUT / "src/app/component"
ICONS = {
    name: chr(int(code, 16))
    for name, code in re.findall(r'ICON\(ICON_(\w+), "\\u(\w+)"\)', (_HEADERS / "kit/icons.h").read_text())
}
REQUESTS = {int(code): name for name, code in re.findall(r"UI_CB_(\w+) = (\d+)", (_HEADERS / "context.h").read_text())}
KEYS = {"escape": 0x01, "backspace": 0x0E, "tab": 0x0F, "enter": 0x1C, "a": 0x1E, "d": 0x20, "k": 0x25}
SHIFT, CTRL, ALT = 0x01, 0x04, 0x10
CAPS_LOCK, NUM_LOCK = 0x100, 0x200  # toggled on


class Text(NamedTuple):
    text: str
    left: int
    top: int
    right: int
    bottom: int

    @property
    def centre(self):
        return (self.left + self.right) // 2, (self.top + self.bottom) // 2


class Screen:
    """`folder` is the data folder. `requests` lists what the interface asked of the application, as (name, argument)."""

    def __init__(self, machine, folder, session=None, size=(1280, 720), **options):
        self.folder = folder
        self.requests = []
        self.process = machine.start(
            program("ui/screen_probe"), windows_path(folder), *([session.id] if session else []), **options
        )
        self.do("resize", width=size[0], height=size[1])

    def do(self, command, **arguments):
        self.process.send(json.dumps({"do": command} | arguments))
        answer = json.loads(self.process.expect(r"^=(.*)")[1])
        self.texts = [Text(*run) for run in answer["texts"]]
        self.requests += [(REQUESTS[code], argument) for code, argument in answer["requests"]]
        self.clipboard, self.takes_input = answer["clipboard"], answer["active"]
        self.claimed = answer["claimed"]  # Where pointer input is kept from the host, as (x, y, width, height).
        return self

    def keeps_from_the_host(self, text):
        x, y = self.see(text).centre
        return any(left <= x <= left + width and top <= y <= top + height for left, top, width, height in self.claimed)

    def until(self, condition, what):
        """Draws frames until the condition holds."""
        try:
            return wait_until(lambda: self.do("look") and condition(), what)
        except BaseException:
            print("On screen:", [run.text for run in self.texts])
            raise

    def find(self, text):
        """The runs that read exactly so, or else those that contain the text; the last one is drawn on top."""
        return [run for run in self.texts if run.text == text] or [run for run in self.texts if text in run.text]

    def see(self, text):
        return (self.find(text) or self.until(lambda: self.find(text), f"{text!r} on screen"))[-1]

    def lose(self, text):
        self.until(lambda: not self.find(text), f"{text!r} to go")

    def beside(self, text):
        """The runs to the right of this one, on its line or a little lower."""
        run = self.see(text)
        return [other for other in self.texts if other.left >= run.right and -8 <= other.top - run.top <= 12]

    def drag(self, start, end):
        self.do("move", x=start[0], y=start[1]).do("button", x=start[0], y=start[1], down=1)
        return self.do("move", x=end[0], y=end[1]).do("button", x=end[0], y=end[1], down=0)

    def click(self, *targets):
        """Each is a text or a run."""
        for target in targets:
            place = (target if isinstance(target, Text) else self.see(target)).centre
            self.drag(place, place)
        return self

    def type(self, text):
        return self.do("type", text=text)

    def press(self, key, mods=0):
        return self.do("key", key=KEYS[key], mods=mods)

    def asked(self, name):
        return [argument for asked, argument in self.requests if asked == name]

    def open_settings(self, tab):
        return self.click(ICONS["SETTINGS"]).click(self.find(tab)[0])

    def file(self, name):
        return json.loads((self.folder / name).read_text())

    @property
    def settings(self):
        """What config.json holds now."""
        return {key: entry["value"] for key, entry in self.file("config.json")[1].items()}
