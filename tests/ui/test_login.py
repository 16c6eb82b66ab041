"""The ways to a session, and back from one that the backend rejects."""

import pytest

from rig import operator
from rig.screen import Screen


@pytest.fixture
def screen(machine, backend, tmp_path):
    return Screen(machine, tmp_path)


def submit(screen, *fields):
    screen.type(fields[0])
    for field in fields[1:]:
        screen.press("tab").type(field)
    return screen.press("enter")


def posts(backend):
    return [request for request in backend.received if request.method == "POST"]


@pytest.mark.parametrize(
    "link, fields, complaint",
    [
        (None, ("ab", "123456"), "valid email address and password"),
        (None, ("abc", "12345"), "valid email address and password"),
        ("SAML SSO", ("t" * 28,), "valid Team ID or Team Alias"),
        ("Set up as Team", ("t",), "valid Team Computer Key and Team ID"),
        ("Set up as Team", ("team", "k" * 63), "valid Computer Key and Team ID"),
    ],
)
def test_an_invalid_form_is_not_sent(screen, backend, link, fields, complaint):
    if link:
        screen.click(link)
    submit(screen, *fields).see(complaint)
    assert not backend.received


def test_a_second_factor_is_asked_for_and_may_be_tried_again(screen, backend):
    user = backend.add_user("Gus", tfa="12345678")
    submit(screen, user.email, user.password).see("authenticator app")
    submit(screen, "1234567").see("valid six digit MFA code")
    submit(screen, "123456").see("Incorrect two-factor code.")
    submit(screen, "123x456789").see("Gus#")
    assert [request.json.get("tfa") for request in posts(backend)] == [None, "123456", "12345678"]
    assert (screen.folder / "user.bin").exists()


def test_a_suspected_robot_is_sent_to_the_check(screen, backend):
    backend.override("/v2/auth", 429, {})
    submit(screen, "gus@example.test", "password").click("Fix It").lose("robot")
    assert screen.asked("OPEN_URL") == [f"https://{operator.ACCOUNT_HOST}/robot"]


def test_saml_signs_in_through_the_browser_and_remembers_the_team(screen, backend):
    user = backend.add_user("Sam", team=backend.add_team("studio", saml=True))
    submit(screen.click("SAML SSO"), "studio").see("complete SAML authentication")
    assert "/saml/" in screen.asked("OPEN_URL")[0]
    backend.complete_saml(user)
    screen.see("Sam#")
    assert screen.settings["app_saml_team_id"] == "studio"


@pytest.mark.parametrize("writable, outcome", [(True, "successfully provisioned"), (False, "could not be saved")])
def test_a_team_computer_is_provisioned_only_if_its_session_is_stored(screen, backend, writable, outcome):
    team = backend.add_team("studio")
    team.machine_key = "k" * 64
    if not writable:
        (screen.folder / "user.bin/in the way").mkdir(parents=True)
    submit(screen.click("Set up as Team"), team.id, team.machine_key).see(outcome)


def test_nothing_of_a_rejected_user_is_left_for_the_next(signed_in, backend, user):
    backend.publish_host(backend.open_session(user), {"name": "Olive's laptop"})
    user.account = {"app_config_v2": {"app_client": {"value": False}}}
    screen = signed_in()
    screen.see("Olive's laptop")
    assert not screen.find("Join with a share link")

    backend.close_session(screen.session)
    screen.do("refetch").see("Forgot your password?")
    screen.see("Your session has ended. Please log in again.")
    assert not screen.find("Failed request to /me")

    # Without an account reply, nothing is replaced.
    backend.override("/me", 500)
    other = backend.add_user("Gus")
    submit(screen, other.email, other.password).see("Error [500]")
    assert not screen.find("Olive") and screen.find("Join with a share link")


@pytest.mark.parametrize(
    "chosen, cohort, stored",
    [("release3", "release7", "release7"), ("release3", "release", None), ("beta", "release7", "beta")],
)
def test_only_a_release_channel_follows_the_account(signed_in, user, chosen, cohort, stored):
    user.account = {"cohort_channel": cohort}
    assert signed_in(app_channel=chosen).settings.get("app_channel") == stored
