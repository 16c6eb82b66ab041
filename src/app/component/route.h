// Which area and page a window shows.
#pragma once

#include <cstdint>

// A page's value includes the bits of the area that it lies in.
using ui_route = uint64_t;

constexpr ui_route ROUTE_LOGIN = 1ull << 56;
constexpr ui_route ROUTE_MAIN = 1ull << 57;
constexpr ui_route ROUTE_CONNECTED = 1ull << 58; // Follows the connection; no screen asks for it.

constexpr ui_route ROUTE_LOGIN_EMAIL = ROUTE_LOGIN | 1ull << 28;
constexpr ui_route ROUTE_LOGIN_MFA = ROUTE_LOGIN | 1ull << 29;
constexpr ui_route ROUTE_LOGIN_SAML = ROUTE_LOGIN | 1ull << 30;
constexpr ui_route ROUTE_LOGIN_SAML_WAIT = ROUTE_LOGIN | 1ull << 31;
constexpr ui_route ROUTE_LOGIN_TEAM_COMPUTER = ROUTE_LOGIN | 1ull << 32;

constexpr ui_route ROUTE_COMPUTERS = ROUTE_MAIN | 1ull << 28;
constexpr ui_route ROUTE_SETTINGS = ROUTE_MAIN | 1ull << 30;
constexpr ui_route ROUTE_CONSOLE = ROUTE_MAIN | 1ull << 31;

constexpr ui_route ROUTE_TAB_CLIENT = ROUTE_SETTINGS | 0x1;
constexpr ui_route ROUTE_TAB_HOST = ROUTE_SETTINGS | 0x2;
constexpr ui_route ROUTE_TAB_APPROVED_APPS = ROUTE_SETTINGS | 0x4;
constexpr ui_route ROUTE_TAB_NETWORK = ROUTE_SETTINGS | 0x8;
constexpr ui_route ROUTE_TAB_STAFF = ROUTE_SETTINGS | 0x10;
constexpr ui_route ROUTE_TAB_HOTKEYS = ROUTE_SETTINGS | 0x20;
constexpr ui_route ROUTE_TAB_GAMEPAD = ROUTE_SETTINGS | 0x40;
constexpr ui_route ROUTE_TAB_EXPERIMENTAL = ROUTE_SETTINGS | 0x80;

// The route changes only between frames. So every controller and every page sees each change, in the same frame,
// whichever of them asked for it.
class Router {
public:
    void go(ui_route page) { next_ = page; }

    bool shows(ui_route page) const { return contains(current_, page); }
    bool entered(ui_route page) const { return shows(page) && !contains(previous_, page); }
    bool left(ui_route page) const { return !shows(page) && contains(previous_, page); }
    bool entered_any() const { return (current_ & ~previous_) != 0; }

    // At the start of a frame. No controller runs while connected, so a change waits for the connection's end.
    void advance(bool connected)
    {
        previous_ = current_;
        current_ = connected ? current_ | ROUTE_CONNECTED : next_;
    }

private:
    static bool contains(ui_route route, ui_route page) { return (route & page) == page; }

    ui_route previous_ = 0;
    ui_route current_ = 0;
    ui_route next_ = 0;
};
