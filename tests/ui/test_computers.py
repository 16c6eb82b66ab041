"""The computers page: the list, sharing, and the ways to ask for a connection."""

import pytest

from rig import operator
from rig.screen import ICONS
from rig.signaling import Signaling


@pytest.fixture
def signaling(backend):
    with Signaling(backend) as service:
        yield service


def test_this_computer_comes_first_and_can_be_shared(signed_in, backend, user):
    friend = backend.add_user("Gus")
    backend.befriend(user, friend)
    backend.publish_host(backend.open_session(friend), {"name": "Sixteen letters é"})
    backend.publish_host(backend.open_session(user), {"name": "Laptop"})
    screen = signed_in()
    screen.see("Laptop")
    backend.publish_host(screen.session, {"name": "Studio"})
    screen.click("Reload").see("Studio")

    for texts in ("Studio", "Sixteen letters", "Laptop"), ("This Computer", f"Gus#{friend.id}", "Your Computer"):
        assert list(texts) == sorted(texts, key=lambda text: screen.see(text).left)
    assert screen.see("Sixteen").text.strip() == "Sixteen letters"

    screen.click("Share").see("Share link generated")
    assert screen.clipboard.startswith(f"https://{operator.SHARE_HOST}/g/{screen.session.peer_id}/")
    screen.click(ICONS["CLOSE"]).see("invalidated")
    assert screen.see("Share").text == "Share"


def test_a_failed_list_is_emptied_and_explained(signed_in, backend, user):
    backend.publish_host(backend.open_session(user), {"name": "Laptop"})
    screen = signed_in()
    screen.see("Laptop")
    backend.override("/v2/hosts", 500)
    screen.click("Reload").see("Error [500]")
    screen.see("You have no computers available right now.")


def test_a_card_and_a_share_link_each_ask_their_host(signed_in, backend, user, signaling):
    own, strange = backend.open_session(user), backend.open_session(backend.add_user("Sam"))
    own_link, strange_link = signaling.join(own, "host"), signaling.join(strange, "host")
    backend.publish_host(own, {"name": "Laptop"})
    backend.publish_host(strange, {"secret": "89abcdef"})
    screen = signed_in()

    screen.click(screen.until(lambda: [run for run in screen.texts if run.text == "Connect"], "the card")[0])
    screen.see("Waiting to connect to Laptop...")
    own_link.expect("offer_relay")
    screen.click("Cancel").lose("Waiting to connect")
    own_link.expect("offer_cancel_relay")

    screen.click("Join with").type(f"https://{operator.SHARE_HOST}/g/{strange.peer_id}/89abcdef/").press("enter")
    screen.see("Waiting to connect...")
    strange_link.expect("offer_relay")
