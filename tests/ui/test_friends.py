"""Finding friends, answering their requests and setting what they may do."""

from rig.backend import permissions
from rig.screen import ICONS

TOGGLE = "Can connect without your approval (careful!)"


def sent(backend, method, path):
    return [call for call in backend.received if call.method == method and call.target.startswith(path)]


def open_friend(screen, name):
    screen.click(ICONS["FRIENDS"], name).see(TOGGLE)


def test_a_request_is_searched_for_sent_and_accepted(signed_in, backend, user):
    other, declined = backend.add_user("a&b %s%n ##c"), backend.add_user("Mallory")
    screen = signed_in().click(ICONS["FRIENDS"], "Add Friend").type("a&")
    screen.see("No results.")
    screen.type("b ").click(screen.beside(f"{other.name}#{other.id}")[-1]).see(f"Friend request sent to {other.name}#")
    assert [call.target for call in sent(backend, "GET", "/users")] == ["/users?search=a%26b%20"]

    backend.friend_requests.append((declined, other))
    screen = signed_in(who=other).click(ICONS["FRIENDS"], "View Friend Requests (2)")
    screen.click(screen.beside("Mallory#")[-1]).lose("Mallory#")
    screen.click(ICONS["ACCEPT"]).see("No pending friend requests.")
    assert list(other.friends) == [user]

    screen.click(ICONS["CLOSE"])
    open_friend(screen, "Olive")
    screen.click("Unfriend").see(f"You have unfriended Olive#{user.id}.")
    assert not user.friends


def test_a_late_reply_gives_no_rights_to_the_friend_selected_by_then(signed_in, backend, user):
    trusted, stranger = backend.add_user("Trudy"), backend.add_user("Stan")
    backend.befriend(user, trusted), backend.befriend(user, stranger)
    screen = signed_in()
    open_friend(screen, "Trudy")
    with backend.delayed("PUT", "/friendships"):
        screen.click(TOGGLE, "Close")
        open_friend(screen, "Stan")

    # The toggles are locked until the reply is in.
    screen.until(lambda: len(sent(backend, "PUT", "/friendships")) > 1 or not screen.click("Mouse Control"), "a change")
    screen.until(lambda: user.friends[trusted]["skip_approval"], "Trudy's rights")
    assert sent(backend, "PUT", "/friendships")[1].json == {
        "user_id": stranger.id,
        "permissions": permissions("gamepad", "mouse"),
    }


def test_a_refused_change_is_taken_back(signed_in, backend, user):
    friend = backend.add_user("Gus")
    backend.befriend(user, friend)
    screen = signed_in()
    open_friend(screen, "Gus")
    backend.override("/friendships", 500)
    screen.click(TOGGLE).see("Error [500]")

    backend.restore()
    screen.click("Mouse Control").until(lambda: user.friends[friend]["mouse"], "the second change")
    assert user.friends[friend] == permissions("gamepad", "mouse")


def test_a_crowd_of_friends_and_computers_does_no_harm(signed_in, backend, user):
    for n in range(300):
        friend = backend.add_user(f"%s%n ##{n}")
        backend.befriend(user, friend)
        backend.publish_host(backend.open_session(friend), {"name": "%s%n ##same"})
    screen = signed_in((1280, 6000))
    screen.see("%s%n ##same")
    screen.click(ICONS["FRIENDS"]).see("%s%n ##127")
    screen.click("%s%n ##127", "Keyboard Control")
    screen.until(lambda: user.friends[backend.users[user.id + 128]]["keyboard"], "the change")


def test_nothing_is_asked_when_friends_are_turned_off(signed_in, backend):
    screen = signed_in(app_friends=False)
    screen.see("You have no computers")
    assert not screen.find(ICONS["FRIENDS"]) and not sent(backend, "GET", "/friend")
