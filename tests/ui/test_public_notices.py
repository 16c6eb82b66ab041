"""The notices that come from the backend's public documents."""

import pytest

CODES = "/data/errors/codes.json"
DOWNTIME = "/data/notifications/downtime.json"
CHANGELOG = "/data/changelog/content.json"


def test_status_codes_are_explained(signed_in, backend):
    backend.public[CODES] |= {
        "-1": {"link": "7"},
        "7": {"title": "Odd %s%n", "desc": "Odd ##text", "url": "https://help.test/7", "label": "Help ##me"},
        "-2": {"link": "-20"},
        "-20": {"link": "-2"},
    }
    screen = signed_in()
    screen.until(lambda: screen.do("error", code=5).find("You were kicked [5]"), "the table")
    article = "https://support.morvek.test/hc/en-us/articles/connection-problems"
    for code, heading, text, button, link in [
        (-1, "Odd %s%n [-1]", "Odd ##text", "Help ##me", "https://help.test/7"),
        (4, "The host stopped hosting [4]", "Ask the host", "Dismiss", None),
        (-2, "Error [-2]", "The caller's text", "Read More", article),
        (77, "Warning [77]", "The caller's text", "Read More", article),
    ]:
        screen.requests.clear()
        screen.do("error", code=code, text="The caller's text")
        assert screen.find(heading) and screen.find(text)
        assert screen.click(button).asked("OPEN_URL") == ([link] if link else [])
        assert not screen.find(heading)


def test_a_critical_downtime_hides_the_computers_until_it_ends(signed_in, backend, user):
    backend.publish_host(backend.open_session(user), {"name": "Studio"})
    screen = signed_in()
    screen.see("Studio")

    notice = {"display": True, "message": "Back soon", "link_title": "Status", "link_url": "https://status.test/"}
    backend.public[DOWNTIME] = notice | {"critical": False}
    screen.do("refetch").click("Status")
    assert screen.asked("OPEN_URL") == ["https://status.test/"] and screen.find("Back soon") and screen.find("Studio")

    backend.public[DOWNTIME] = notice
    screen.do("refetch").lose("Studio")
    backend.public[DOWNTIME] = {"display": False}
    screen.do("refetch").lose("Back soon")


def test_over_a_stream_the_downtime_steps_aside_and_a_notice_keeps_its_clicks(signed_in, backend):
    backend.public[DOWNTIME] = {"display": True, "critical": False, "message": "Back soon", "link_title": "Status"}
    screen = signed_in()
    screen.do("refetch").see("Back soon")

    screen.do("connect")
    assert not screen.find("Back soon")
    assert screen.keeps_from_the_host("Press the overlay button to disconnect or for more options.")
    screen.do("error", code=4)
    assert screen.keeps_from_the_host("Ask the host") and screen.keeps_from_the_host("Dismiss")


@pytest.mark.parametrize("recorded, published, stored, shown", [(8, 9, 9, True), (0, 9, 9, False), (8, 10, 8, False)])
def test_the_changelog_is_shown_once_after_an_update(signed_in, backend, recorded, published, stored, shown):
    backend.public[CHANGELOG]["ver"] = published
    screen = signed_in(app_changelog_ver=recorded)
    screen.until(lambda: any(call.target == CHANGELOG for call in backend.received), "the request")
    screen.until(lambda: screen.settings.get("app_changelog_ver") == stored, "the version")
    screen.see("You have no computers")
    assert bool(screen.do("look").find("MORVEK HAS UPDATED!")) == shown
