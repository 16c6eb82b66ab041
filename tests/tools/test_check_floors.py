"""The check of the floors, run on a small tree of its own: which includes it lets through and which it refuses."""

import subprocess
import sys

import pytest

from rig.paths import CHECKOUT

FLOORS = ["platform=", "src/core=platform", "src/host=src/core", "src/client=src/core", "loader=src/core"]

TREE = {
    "platform/include/tesqua/own.h": "",
    "platform/file/file.cpp": '#include "tesqua/own.h"\n',
    "src/core/log.h": "",
    "src/host/pipeline.h": "",
    "src/client/video.h": "",
    "interfaces/amf.h": "",
}


def check(tmp_path, source, text):
    for name, content in {**TREE, source: text}.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(content)
    return subprocess.run(
        [sys.executable, CHECKOUT / "tools/check_floors.py", *FLOORS], cwd=tmp_path, capture_output=True, text=True
    )


@pytest.mark.parametrize(
    "source, text",
    [
        ("src/host/encode/x264.cpp", '#include "core/log.h"\n#include "tesqua/own.h"\n'),
        ("src/host/encode/x264.cpp", '#include "../pipeline.h"\n#include "interfaces/amf.h"\n'),
        ("src/host/encode/x264.cpp", "#include <windows.h>\n#include <memory>\n#include <file/x.h>\n"),
        ("loader/loader.cpp", '#include "core/log.h"\n#include "nearby.h"\n'),
    ],
)
def test_lets_includes_down_the_floors_through(tmp_path, source, text):
    checked = check(tmp_path, source, text)
    assert checked.returncode == 0, checked.stderr


@pytest.mark.parametrize(
    "source, text, fault",
    [
        ("src/core/settings.cpp", '#include "host/pipeline.h"\n', "src/core does not stand on src/host"),
        ("src/host/guests.cpp", '#include "client/video.h"\n', "src/host does not stand on src/client"),
        ("src/host/guests.cpp", '#include "../client/video.h"\n', "src/host does not stand on src/client"),
        ("src/host/guests.cpp", "#include <client/video.h>\n", "src/host does not stand on src/client"),
        ("src/host/guests.cpp", '  #  include "src/client/video.h"\n', "src/host does not stand on src/client"),
        ("platform/file/file.cpp", '#include "core/log.h"\n', "platform does not stand on src/core"),
        ("loader/loader.cpp", '#include "host/pipeline.h"\n', "loader does not stand on src/host"),
    ],
)
def test_refuses_an_include_from_above_or_beside(tmp_path, source, text, fault):
    checked = check(tmp_path, source, text)
    assert checked.returncode != 0
    assert f"{source}: error: {fault}" in checked.stderr
