"""The zip that `./dev package` makes, on a machine that has never seen the product."""

import filecmp
import re
import struct
import subprocess
import sys
import zipfile

from rig import operator
from rig.app import App
from rig.paths import CHECKOUT, KEYS


def test_the_package_is_signed_and_starts_on_a_clean_machine(new_machine, tmp_path):
    subprocess.run([sys.executable, CHECKOUT / "tools/package.py", tmp_path], check=True)
    zipfile.ZipFile(tmp_path / f"morvek-{operator.BUILD}.zip").extractall(tmp_path)
    folder = tmp_path / "Morvek"

    programs = [folder / name for name in ("morvekd.exe", "mservice.exe", "zuzud.exe")]
    drivers = [folder / "drivers" / name for name in ("display/qv.dll", "usb-audio-filter/morvekudeaudio.sys")]
    for binary in *programs, *drivers, folder / f"skel/morvekd-{operator.BUILD}.dll":
        subprocess.run(["osslsigncode", "verify", "-CAfile", KEYS / "release.crt", binary], check=True)
        kinds = subprocess.run(["wrestool", "--list", binary], check=True, capture_output=True, text=True).stdout
        assert "type=version" in kinds and ("--type=24" in kinds) == (binary in programs)
    for driver in drivers:
        setup = driver.with_suffix(".inf").read_text()
        version = re.search(r"^DriverVer = .*,([\d.]+)$", setup, re.M)[1]
        assert "@" not in setup and version.encode("utf-16-le") in driver.read_bytes()
    assert {"ffmpeg.txt", "opus.txt", "source-sans.txt"} <= {path.name for path in (folder / "licences").iterdir()}

    app = App(new_machine(), folder)
    app.data.rmdir()
    app.start().see("Forgot your password?")
    runtime = "deps/ffmpeg/4.2.3s"
    libraries = ["avcodec-58.dll", "avutil-56.dll"]
    assert filecmp.cmpfiles(folder / "skel" / runtime, app.data / runtime, libraries, shallow=False)[0] == libraries
    assert app.quit() == 0


def test_the_readme_opens_with_a_screenshot_and_the_two_commands():
    title, _, picture, _, *rest = (CHECKOUT / "README.md").read_text().splitlines()
    assert title == "# Morvek"
    png = (CHECKOUT / re.fullmatch(r"!\[.+\]\((docs/images/\w+\.png)\)", picture)[1]).read_bytes()
    assert png.startswith(b"\x89PNG\r\n\x1a\n") and struct.unpack(">II", png[16:24]) == (1280, 720)
    commands = [line.strip() for line in rest[: rest.index("")]]
    assert commands == ["./dev demo", "./dev test"]
