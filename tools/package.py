"""package.py FOLDER: zips the program folder, as it is to lie under Program Files, and prints the archive's path."""

import sys
import zipfile
from pathlib import Path

from rig import operator
from rig.paths import CHECKOUT, DEPENDENCIES, DIST

# What ships from the build root's own packages. The recipes of the other dependencies install their licences.
PACKAGED = {
    "gcc-runtime": "gcc-mingw-w64-base",
    "mingw-w64": "mingw-w64-common",
    "source-sans": "fonts-adobe-sourcesans3",
    "inconsolata": "fonts-inconsolata",
    "material-icons": "fonts-material-design-icons-iconfont",
}


def contents():
    """The files, by their names in the program folder."""
    files = {path.relative_to(DIST).as_posix(): path for path in DIST.rglob("*") if path.is_file()}
    # An installation has the main library in skel. These copies, one of each build so far, are for the build server.
    for library in DIST.glob("morvekd-*.dll"):
        del files[library.name]
    # Windows installs a driver from a folder of its own.
    for setup in CHECKOUT.glob("drivers/*/*.inf"):
        for path in DIST.glob(f"{setup.stem}.*"):
            files[f"drivers/{setup.parent.name}/{path.name}"] = files.pop(path.name)

    files["setup.json"] = CHECKOUT / "resources/setup.json"
    files |= {f"licences/{path.name}": path for path in (DEPENDENCIES / "licences").iterdir()}
    files |= {f"licences/{name}.txt": Path("/usr/share/doc", source, "copyright") for name, source in PACKAGED.items()}
    return files


target = Path(sys.argv[1], f"morvek-{operator.BUILD}.zip")
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, strict_timestamps=False) as archive:
    for name, path in sorted(contents().items()):
        archive.write(path, f"Morvek/{name}")
print(target)
