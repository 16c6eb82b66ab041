"""The shipped program with its web interface, whose page the tests play."""

import re
import subprocess

import pytest

from rig import operator
from rig.app import App
from rig.wait import wait_until
from rig.webview import WebViewRuntime

BELOW, SITE, OTHER_SITE = operator.REDIRECT_HOSTS

ALLOWED_URLS = [
    f"https://{SITE}",
    f"http://{OTHER_SITE}?a=b",
    f"https://account{BELOW}:8443/a@b?c=%20#d",
    f"https://{SITE}#top",
    f"https://{SITE}/".ljust(1024, "a"),
]
HOSTILE_URLS = [
    f"https://{SITE}@evil.test/",
    f"https://{SITE}:443@evil.test/",
    f"https://user@account{BELOW}/",
    f"https://evil.test\\account{BELOW}/",
    f"https://evil.test#account{BELOW}",
    f"https://{SITE}.evil.test/",
    f"https://{SITE}_evil.test/",
    f"https://evil{SITE}/",
    f"https://below.{OTHER_SITE}/",
    f"https://{SITE}:port/",
    f"https://{SITE}/ calc.exe",
    f'https://{SITE}/"--option',
    f"https://{SITE}/\uff02--option",
    f"https://{SITE}/\r\n",
    f"https://{SITE}/".ljust(1025, "a"),
    f"file://{SITE}/share/run.exe",
    r"C:\windows\notepad.exe",
    "https://",
    "",
    7,
]


def error(message):
    return {"error": -9000, "message": message}


def page_url(channel):
    return f"https://{operator.BUILD_HOST}/webview/{channel}/index.html"


@pytest.fixture
def runtime(new_machine):
    with WebViewRuntime(new_machine()) as runtime:
        yield runtime


@pytest.fixture
def shown(runtime, world, builds):
    """The application and its page. The account stays unknown: only staff may keep the web interface."""
    world.backend.override("/me", 503)
    builds.publish_page("<html>")
    app = App(runtime.machine, client_web_ui=True).start(hooks=["shell"])
    page = runtime.page()
    page.wait_for(url=page_url("release"), visible="1")
    return app, page


def test_the_functions_answer_and_hostile_addresses_open_nothing(shown):
    app, page = shown
    assert page.view["folder"].endswith(r"\webview-data")

    for function, data, result in [
        ("", None, error("No function provided")),
        (None, None, error("No function provided")),
        ("unknown", None, error("Unknown function: unknown")),
        ("%s%n", None, error("Unknown function: %s%n")),
        ("app_version", None, {"version": operator.BUILD, "date": operator.BUILD_DATE}),
        ("fetch_host", "public_cdn", operator.PUBLIC_DATA_HOST),
        ("fetch_host", None, operator.API_HOST),
        ("session_continue", None, None),
        ("session_start", "", error("Missing parameter: session id.")),
        ("set_clipboard", None, error("Missing parameter: data.")),
        ("set_clipboard", "Grüße", None),
        ("change_settings", None, error("Missing parameter: data.")),
        ("change_settings", {}, error("Missing parameter: key.")),
        ("change_settings", {"key": "client_poll"}, error("'change_settings' may only be used to change 'webview_ui'")),
        ("connect", None, error("Missing parameter: data.")),
        ("connect", {"hostname": "Studio"}, error("Missing parameter: peer_id.")),
        ("log", {"level": 2, "message": "too chatty"}, None),
        ("log", {"message": "100%s heard"}, None),
        *(("redirect_url", url, None) for url in HOSTILE_URLS + ALLOWED_URLS),
        ("open_log_file", None, None),
    ]:
        assert page.call(function, data) == result, (function, data)

    app.process.expect(r"^shell: .*\\Morvek\\+log\.txt$")
    assert re.findall("^shell: (.*)", app.process.output, re.M)[:-1] == ALLOWED_URLS

    assert page.expect("morvek_log", lambda line: line["msg"] == "[Webview] 100%s heard")["level"] == 0
    app.logged("[Webview] 100%s heard")
    assert "too chatty" not in app.log

    paste = ["xclip", "-out", "-selection", "clipboard"]
    wait_until(lambda: subprocess.run(paste, env=app.machine.env, capture_output=True).stdout.decode() == "Grüße", "it")

    for text in "not JSON", "[]", '{"type": "quit"}', '{"id": "", "type": "quit"}', '{"id": 1, "type": "quit"}':
        page.send(text)
    page.call("app_version")
    assert not [text for text in page.texts if not re.match("request-|morvek_", text)]

    unanswered = []
    for origin in "https://evil.test", f"https://{operator.BUILD_HOST}.evil.test", f"http://{operator.BUILD_HOST}":
        page.follow(f"{origin}/webview/release/index.html")
        unanswered += page.request("session_continue"), page.request("quit")
    page.follow(page_url("release") + "#computers")
    page.call("app_version")
    assert not [text for text in page.texts if text.partition(";")[0] in unanswered]

    other = app.machine.start("notepad")
    page.expect("morvek_window_focus", lambda focus: focus is False)
    other.kill()

    assert page.call("quit") is None
    assert app.process.wait() == 0
    page.wait_for(closed="1")


def test_the_page_signs_in_connects_and_makes_way_for_the_stream(shown, world, new_machine):
    app, page = shown
    host = world.host(new_machine())
    session = world.backend.open_session(world.owner)
    assert "Authorization" not in page.call("fetch_headers")

    page.call("session_start", session.id)
    wait_until(lambda: page.call("session_continue") == session.id, "the session to be stored")
    own = wait_until(lambda: [r for r in world.backend.received if r.target == "/me"], "the account poll")[0].headers
    same = ["Authorization", *(f"X-Morvek-{n}" for n in ("OS", "OS-Version", "Platform", "App-Version", "Device-ID"))]
    assert page.call("fetch_headers") == {name: own[name] for name in same} | {
        "X-Morvek-User-Agent": f"User-Agent: {own['User-Agent']}\n",
        "X-Morvek-WebView-Enabled": "1",
    }

    silent = world.signaling.join(world.backend.open_session(world.owner), "host")
    silent.say("conn_update", name="silent")
    page.call("connect", {"peer_id": silent.session.peer_id, "secret": "s" * 40})
    silent.expect("offer_relay")
    assert world.signaling.link(session, "client").payloads("offer")[0]["secret"] == "s" * 31
    page.call("connect", {"peer_id": host.session.peer_id})
    assert page.expect("morvek_connection_status") == -4
    page.call("connect_cancel")
    assert page.expect("morvek_connection_status") == 0
    silent.expect("offer_cancel_relay")

    page.call("connect", {"peer_id": host.session.peer_id, "hostname": "Studio"})
    assert page.expect("morvek_connection_status") == 0
    page.wait_for(visible="0")
    host.stop(reason=4)
    assert page.expect("morvek_connection_status") == 4
    page.wait_for(visible="1")
    assert world.backend.event("client_disconnect")["host_computer_name"] == "Studio"

    page.call("session_end")
    wait_until(lambda: page.call("session_continue") is None, "the session to be forgotten")
    assert not (app.data / "user.bin").exists() and session.id not in app.log


@pytest.mark.parametrize(
    "way_back",
    [("use_old_ui",), ("change_settings", {"key": "webview_ui"}), None],
    ids=["page", "setting", "not staff"],
)
def test_a_restart_keeps_the_web_interface_and_three_ways_lead_back(shown, runtime, world, way_back):
    app, page = shown
    page.call("restart")
    page = runtime.page()
    if way_back:
        assert page.call(*way_back) is None
    else:
        world.backend.restore()
        page.call("session_start", world.backend.open_session(world.owner).id)
    app.logged("unprivileged_user=1 enable_webview=0")
    assert "client_web_ui" not in app.settings


def test_without_a_page_the_window_says_so_until_one_is_published(runtime, builds):
    builds.files["/webview/beta/hash.txt"] = b"short"
    app = App(runtime.machine, client_web_ui=True, app_ui_channel="beta").start()
    page = runtime.page()
    app.see("Load failed! Trying again in")
    app.logged("response body (5 bytes) is invalid: short")
    app.logged("release/hash.txt received error code 404")
    assert "url" not in page.view

    builds.publish_page("<html>")
    page.wait_for(url=page_url("release"), visible="1")
    assert app.log.count("Failed(0)") == 2

    builds.publish_page("<html>", "beta")
    page.call("restart")
    runtime.page().wait_for(url=page_url("beta"), visible="1")


def test_without_the_runtime_the_native_interface_takes_over(new_machine):
    app = App(new_machine(), client_web_ui=True)
    app.process = app.launch()
    app.machine.press_in(app.window("Webview Failure"), "Return")
    app.see("Forgot your password?")
    app.logged("Failed to instantiate WebView! Falling back to old UI.")


QUESTION = r"Connect to this computer\?"  # As the window's title, matched as a pattern.


def test_a_link_asks_over_the_page_before_it_connects_and_no_is_the_default(shown, world):
    app, page = shown
    host = world.signaling.join(world.backend.open_session(world.owner), "host")
    page.call("session_start", world.backend.open_session(world.owner).id)

    assert app.launch(f"morvek://peer_id={host.session.peer_id}:host_secret=cafe1234").wait() == 0
    box = wait_until(lambda: app.machine.windows(QUESTION), "the question")[0]
    app.machine.press_in(box, "Return")
    wait_until(lambda: not app.machine.windows(QUESTION), "the question to go")
    assert page.call("app_version")
    assert "offer_relay" not in [action for action, _ in host.delivered]
