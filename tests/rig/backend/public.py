"""What the backend serves to anyone: error texts, the downtime notice, the changelog and the users' pictures."""

import colorsys
import io
import re

from PIL import Image, ImageDraw

from rig import operator

# For each explanation: the status codes that share it, its title, and what the user can do (at most 255 bytes).
# fmt: off
EXPLANATIONS = [
    ((1,), "The host restarted", "The host applied new settings. Connect again in a few seconds."),
    ((3, 4), "The host stopped hosting", "Ask the host to start Morvek, log in and enable hosting in Settings, then connect again."),
    ((5,), "You were kicked", "The host ended your connection. Ask them before you connect again."),
    ((6,), "Nobody answered", "The host did not approve your request in time. Ask them to press Accept, then connect again."),
    ((8,), "Request declined", "The host declined your request. Ask them to let you in, then connect again."),
    ((9,), "Request cancelled", "The connection attempt was cancelled. Connect again when you are ready."),
    ((11,), "The host is full", "The host has as many guests as it allows. Try again when one of them has left."),
    ((12,), "You were idle", "The host disconnects guests who give no input for a while. Connect again to carry on."),
    ((99,), "Computer not found", "That computer is offline. Check that it is awake and that Morvek runs on it, then reload the list."),
    ((100,), "Email not confirmed", "Open the link in your confirmation email, then connect again."),
    ((101,), "Two-factor authentication required", "Turn on two-factor authentication in your account, then log in again."),
    ((102,), "Account out of compliance", "Your account does not meet your team's rules. Ask your team's administrator what is missing."),
    ((112,), "No permission", "You may not connect to that computer. Ask its owner to add you as a friend or to send you a share link."),
    ((200, 201, 202, 204), "The link does not work", "This access link is invalid, has expired or was turned off. Ask its sender for a new one."),
    ((203,), "The link is not active yet", "This access link works only from its start time on. Try again then."),
    ((-4,), "Already connecting", "Wait for the current connection attempt to end, or cancel it, before you start another."),
    ((-10, -11, -13, -14, -17, -18, -22), "The video could not be decoded", "Update your graphics driver. If that does not help, turn off H.265 or choose another Decoder in Settings."),
    ((-19, -13009), "The picture is too large", "Lower the host's resolution, or choose another Decoder in Settings."),
    ((-800, -3002, -3003, -3009, -6101, -6105, -6106), "Morvek's servers cannot be reached", "Check your internet connection, and that no firewall or proxy blocks Morvek, then try again."),
    ((-1100, -3008), "Your session has expired", "Log out, log in again, and then connect."),
    ((-3010,), "Team deactivated", "Your team is no longer active. Ask your team's administrator."),
    ((-6107,), "Authentication required", "Press Authenticate at the top of the window, then connect again."),
    ((-6023, -6025, -6033, -34000, -34001, -34002), "No route to the other computer", "A router or firewall blocks the direct connection. Enable UPnP on both routers, or set a Host Start Port in Settings and forward it (UDP) to the host."),
    ((-6024,), "UDP is blocked", "Your network does not let UDP traffic out. Allow Morvek through your firewall, or try another network."),
    ((-6112,), "No free port", "Another program uses Morvek's ports. Choose other ports under Network in Settings and restart Morvek."),
    ((-12007, -12017, -12019, -13015, -32001, -32004, -32005), "The connection was lost", "The other computer stopped answering. Check the network at both ends, prefer a cable to wifi, and connect again."),
    ((-12008, -28000, -28001, -28002, -28003, -28004, -28005, -32002, -32003), "The secure connection failed", "The two computers could not keep up an encrypted connection. Update Morvek on both of them, then connect again."),
    ((-13000, -13008), "The resolution could not be set", "The host's display does not support that resolution. Choose Keep Host Resolution in the host's Settings."),
    ((-14003, -14004, -14005, -22004, -22005, -22006, -22007, -22008, -22010), "The host's screen could not be captured", "Check that a display is connected to the host and turned on, or add a virtual display in its Settings, and update its graphics driver."),
    ((-15000, -15002, -15006, -15007, -15100, -15101, -15103, -15104, -15105, -15106, -15107, -15108, -15109, -15110), "The host could not encode video", "Update the host's graphics driver, close other programs that record the screen, or lower the resolution."),
]
# fmt: on


def error_codes():
    table = {}
    for (code, *aliases), title, advice in EXPLANATIONS:
        table[str(code)] = {"title": title, "desc": advice, "type": "error" if code < 0 else "warning"}
        if code < 0:
            table[str(code)]["url"] = f"https://{operator.SUPPORT_HOST}/hc/en-us/articles/error{code}"
        table |= {str(alias): {"link": str(code)} for alias in aliases}
    return table


def documents():
    """By path."""
    blurb = "Stream up to three screens at once, add virtual displays to a host, and send your microphone to it."
    return {
        "/data/changelog/content.json": {"ver": 9, "date": "October 16, 2023", "blurb": blurb},
        "/data/errors/codes.json": error_codes(),
        "/data/notifications/downtime.json": {"display": False},
    }


def avatar(path, users):
    """A JPEG of the size that the path asks for, in a colour of that user's own; None for an unknown user."""
    match = re.fullmatch(r"/cdn-cgi/image/w=(\d+),h=(\d+),[^/]*/avatars/(\d+)/avatar", path)
    if not match or int(match[3]) not in users:
        return None
    width, height, user_id = map(int, match.groups())
    color = tuple(round(255 * part) for part in colorsys.hsv_to_rgb(user_id * 0.618 % 1, 0.6, 0.8))
    picture, file = Image.new("RGB", (width, height), color), io.BytesIO()
    draw = ImageDraw.Draw(picture)
    draw.ellipse((0.33 * width, 0.18 * height, 0.67 * width, 0.52 * height), "white")
    draw.ellipse((0.18 * width, 0.6 * height, 0.82 * width, 1.3 * height), "white")
    picture.save(file, "JPEG", quality=90)
    return file.getvalue()
