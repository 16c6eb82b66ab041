"""Client mode and log-out."""

from rig.screen import CTRL, ICONS

PROMPT = "Log in as Olive#"


def test_a_password_and_a_code_turn_client_mode_on(signed_in, backend, user):
    user.must_reauthenticate, user.tfa = True, "123456"
    # The list of computers is refused until then; its notice would hide a later one that came in the same frame.
    screen = signed_in()
    screen.see("Error [412]")
    # Nor may a later refusal of the lists, which their polls and the account's refreshes bring at any time, take the
    # place of the code's notice before that has been read.
    with backend.delayed("GET", "/v2/hosts", "/friend-requests"):
        screen.click("Authenticate").type(user.password).press("enter").type("1").press("enter")
        screen.see("Incorrect two-factor code.")
    screen.click("1").press("a", CTRL).type(user.tfa).press("enter").see("Client-mode enabled")
    screen.lose(PROMPT)

    screen.click(ICONS["LOG_OUT"], "Disable client-mode to log out", "Cancel")
    assert screen.session.id in backend.sessions
    screen.click("Disable").see("Authentication Required")
    assert not screen.session.elevated


def test_a_failed_account_poll_is_not_taken_for_client_mode(signed_in, backend, user):
    user.must_reauthenticate = True
    screen = signed_in().click("Authenticate")
    backend.override("/me", 503)
    # The lists' refusals would take the place of the account's.
    with backend.delayed("GET", "/v2/hosts", "/friend-requests"):
        screen.do("refetch").see("Error [503]")
    assert screen.do("look").find(PROMPT)

    backend.restore()
    screen.type(user.password).press("enter").lose(PROMPT)
    [call] = [call for call in backend.received if call.target == "/auth/sessions/elevate"]
    assert call.json == {"password": user.password, "tfa": ""}


def test_saml_turns_client_mode_on(signed_in, backend, user):
    user.must_reauthenticate, user.team = True, backend.add_team("acme", saml=True)
    screen = signed_in().click("Authenticate", "Log in with SAML SSO")
    screen.see("Waiting for you to complete")
    assert screen.asked("OPEN_URL") == [f"https://account.morvek.test/saml/{next(iter(backend.saml_requests))}"]

    backend.complete_saml(user)
    screen.see("Client-mode enabled")
    screen.lose("SAML SSO")


def test_a_late_account_reply_does_not_undo_a_log_out(signed_in, backend, user):
    screen = signed_in()
    backend.override("/me", 200, {"data": {"id": user.id, "name": user.name}})
    with backend.delayed("GET", "/me"):
        screen.do("refetch").click(ICONS["LOG_OUT"]).click("Log Out").see("Forgot your password?")
        screen.until(lambda: screen.session.id not in backend.sessions, "the session to end")
        told = len(screen.asked("FEATURES"))

    # By the time a later request has its answer, the earlier one has had its own.
    backend.override("/v2/auth", 500)
    screen.type(user.email).press("tab").type(user.password).press("enter").see("Error [500]")
    assert len(screen.asked("FEATURES")) == told and not (screen.folder / "user.bin").exists()


def test_log_out_can_be_forbidden(signed_in, backend):
    screen = signed_in(app_can_logout=False).click(ICONS["LOG_OUT"])
    screen.click("Log Out", "Quit")
    assert screen.asked("QUIT") and (screen.folder / "user.bin").exists()
