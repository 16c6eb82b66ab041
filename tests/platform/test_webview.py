"""The web view host, against the stand-in runtime."""

import json

import pytest

from rig.wait import wait_until
from rig.webview import WebViewRuntime
from rig.window_probe import WindowProbe


def test_without_a_runtime_there_is_no_view(machine):
    assert WindowProbe(machine)("webview", 0) == "0"


def test_what_was_asked_during_creation_happens_once_the_view_exists(machine):
    with WebViewRuntime(machine, held=["controller"]) as runtime:
        probe = WindowProbe(machine)
        assert probe("webview", 1) == "1"
        assert probe("webview", 0) == "0"
        page = runtime.page()

        probe("html", "<p>first</p>")
        probe("url", "https://example.com/second")
        for number in range(52):
            probe("send", number)
        probe("fullscreen", 1)
        probe.wait_for("size", "1280 720")
        page.controller()

        probe.expect("^ready$")
        page.settle()
        assert page.texts == [str(number) for number in range(50)]
        assert "html" not in page.view
        page.wait_for(version="89.0.774.44", folder="webview-data", url="https://example.com/second", size="1280x720")
        page.wait_for(visible="0", background="0", devtools="1", menus="1", zoom="0")


def test_texts_travel_both_ways_and_the_view_follows_its_window(machine):
    with WebViewRuntime(machine) as runtime:
        probe = WindowProbe(machine)
        probe("webview", 0)
        probe("html", "<p>hello</p>")
        page = runtime.page()
        probe.expect("^ready$")

        page.post('D{"code":"KeyA","mods":0}')
        page.post("")
        page.send("")
        page.send("grüß 🎮" + "x" * 20000)
        probe.expect("^page grüß")
        assert probe.events("page", "key") == ["page ", "page grüß 🎮" + "x" * 20000]

        id = page.request("ping", [1])
        assert json.loads(probe.expect("^page (.*)")[1]) == {"id": id, "type": "ping", "data": [1]}
        probe("send_from_thread", f'{id};"pöng"')
        assert page.expect(id) == "pöng"

        probe("show", 1)
        page.wait_for(visible="1", focus="0", size="640x400", devtools="0", menus="0")
        probe("fullscreen", 1)
        page.wait_for(size="1280x720")

        assert probe.process.wait() == 0
        page.wait_for(closed="1")


@pytest.mark.parametrize("step", ["environment", "controller"])
@pytest.mark.parametrize("outcome", ["fails", "comes too late"])
def test_a_creation_that_does_not_work_out_is_harmless(machine, step, outcome):
    with WebViewRuntime(machine, held=[step]) as runtime:
        probe = WindowProbe(machine)
        probe("webview", 0)
        probe("url", "https://example.com/")
        page = runtime.page()
        wait_until(lambda: step in page.view)

        if outcome == "comes too late":
            probe("close_webview")
        getattr(page, step)(success=outcome != "fails")
        page.settle()
        probe("send", "text")
        probe("show", 1)
        page.settle()

        assert not page.texts and not {"url", "visible"} & page.view.keys()
        assert probe.process.wait() == 0
