// An app with one window, titled "probe", that prints its events and obeys the commands on standard input.
// A command is answered by a line "= RESULT" once the loop has had a turn to apply it.

#include "tesqua/app.h"
#include "tesqua/text.h"
#include "tesqua/thread.h"
#include "tesqua/webview.h"
#include "tesqua/win32.h"

#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

namespace {

TSQ_App *app;
Mutex commands_lock;
std::deque<std::string> commands;
std::optional<std::string> answer;
std::istringstream arguments;

std::string row(const auto &...fields)
{
    std::ostringstream out;
    ((out << (out.tellp() > 0 ? " " : "") << fields), ...);
    return out.str();
}

void print(const auto &...fields)
{
    std::cout << row(fields...) << std::endl;
}

uint32_t number()
{
    uint32_t value = 0;
    arguments >> value;
    return value;
}

std::string rest()
{
    std::string text;
    std::getline(arguments >> std::ws, text);
    return text;
}

void set_hotkey()
{
    const uint32_t given[] = {number(), number(), number(), number()};
    TSQ_AppSetHotkey(app, TSQ_HotkeyScope{given[0]}, given[1], TSQ_Key{given[2]}, given[3]);
}

void report_frame()
{
    const TSQ_Frame frame = TSQ_WindowGetFrame(app, 0);
    answer = row(frame.state, frame.x, frame.y, frame.width, frame.height);
}

void report_size()
{
    const TSQ_Size size = TSQ_WindowGetSize(app, 0);
    answer = row(size.width, size.height);
}

void report_origin()
{
    POINT origin{};
    ClientToScreen(TSQ_WindowGetNative(app, 0), &origin);
    answer = row(origin.x, origin.y);
}

void report_clipboard()
{
    if (const Heap<char> text{TSQ_AppGetClipboard(app)})
        answer = text.get();
}

// As a clipboard viewer does when the clipboard changes: it holds the clipboard open for a moment from a thread of its
// own, and the paste comes while it does.
void paste_while_held()
{
    static DWORD hold_ms;
    hold_ms = number();
    const UniqueHandle opened{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    const UniqueHandle holder{CreateThread(
        nullptr, 0,
        [](void *event) -> DWORD {
            const bool held = OpenClipboard(nullptr);
            SetEvent(event);
            if (held) {
                Sleep(hold_ms);
                CloseClipboard();
            }
            return 0;
        },
        opened.get(), 0, nullptr)};
    WaitForSingleObject(opened, INFINITE);
    report_clipboard();
    WaitForSingleObject(holder, INFINITE);
}

// As Windows tells a window that has moved to a monitor of another scale, with the rectangle it suggests there.
void change_dpi()
{
    RECT suggested{};
    suggested.left = static_cast<LONG>(number());
    suggested.top = static_cast<LONG>(number());
    suggested.right = static_cast<LONG>(number());
    suggested.bottom = static_cast<LONG>(number());
    SendMessageW(TSQ_WindowGetNative(app, 0), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
}

void report_outer()
{
    RECT rect{};
    GetWindowRect(TSQ_WindowGetNative(app, 0), &rect);
    answer = row(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

const std::map<std::string, void (*)()> COMMANDS = {
    {"active", [] { answer = row(TSQ_AppIsActive(app)); }},
    {"activate", [] { TSQ_AppActivate(app, number()); }},
    {"frame", report_frame},
    {"size", report_size},
    {"origin", report_origin},
    {"fullscreen", [] { TSQ_WindowSetFullscreen(app, 0, number()); }},
    {"maximize", [] { ShowWindow(TSQ_WindowGetNative(app, 0), SW_MAXIMIZE); }},
    {"grab_keyboard", [] { TSQ_AppGrabKeyboard(app, number()); }},
    {"relative", [] { TSQ_AppSetRelativeMouse(app, number()); }},
    {"cursor", [] { TSQ_AppSetCursor(app, TSQ_Cursor{number()}); }},
    {"hotkey", set_hotkey},
    {"global_hotkeys", [] { TSQ_AppEnableGlobalHotkeys(app, number()); }},
    {"copy", [] { TSQ_AppSetClipboard(app, rest().c_str()); }},
    {"paste", report_clipboard},
    {"paste_while_held", paste_while_held},
    {"dpi_changed", change_dpi},
    {"outer", report_outer},
    {"webview", [] { answer = row(TSQ_WindowCreateWebView(app, 0, nullptr, number())); }},
    {"close_webview", [] { TSQ_WindowDestroyWebView(app, 0); }},
    {"url", [] { TSQ_WebViewNavigate(app, 0, rest().c_str(), true); }},
    {"html", [] { TSQ_WebViewNavigate(app, 0, rest().c_str(), false); }},
    {"show", [] { TSQ_WebViewShow(app, 0, number()); }},
    {"send", [] { TSQ_WebViewSendText(app, 0, rest().c_str()); }},
    {"send_from_thread", [] { Thread{[] { TSQ_WebViewSendText(app, 0, rest().c_str()); }}; }},
};

bool on_turn(void *)
{
    if (answer)
        print("=", *std::exchange(answer, std::nullopt));

    const std::lock_guard lock{commands_lock};
    if (commands.empty())
        return true;
    arguments = std::istringstream{commands.front()};
    commands.pop_front();

    std::string name;
    if (!(arguments >> name))
        return false;
    answer = "";
    COMMANDS.at(name)();
    return true;
}

void on_event(const TSQ_Event *event, void *)
{
    switch (event->type) {
    case TSQ_EVENT_CLOSE:
        return print("close");
    case TSQ_EVENT_KEY:
        return print("key", event->key.key, event->key.pressed, event->key.mods, event->key.vk);
    case TSQ_EVENT_HOTKEY:
        return print("hotkey", event->hotkey);
    case TSQ_EVENT_TEXT:
        return print("text", event->text[0] > 0 && event->text[0] < ' ' ? "control" : event->text);
    case TSQ_EVENT_SCROLL:
        return print("scroll", event->scroll.x, event->scroll.y);
    case TSQ_EVENT_BUTTON:
        return print("button", event->button.button, event->button.pressed, event->button.x, event->button.y);
    case TSQ_EVENT_MOTION:
        return print(event->motion.relative ? "delta" : "motion", event->motion.x, event->motion.y);
    case TSQ_EVENT_CLIPBOARD:
        return print("clipboard");
    case TSQ_EVENT_WEBVIEW_READY:
        return print("ready");
    case TSQ_EVENT_WEBVIEW_TEXT:
        return print("page", event->webview.text);
    default:
        return;
    }
}

void read_commands()
{
    for (bool more = true; more;) {
        std::string line;
        more = static_cast<bool>(std::getline(std::cin, line));
        const std::lock_guard lock{commands_lock};
        commands.push_back(line);
    }
}

} // namespace

int main()
{
    std::cin.tie(nullptr);
    TSQ_SetLogFunc([](const char *message, void *) { print("log", message); }, nullptr);
    app = TSQ_AppCreate(0, on_turn, on_event, nullptr);
    const TSQ_Frame frame{0, 640, 400, "", 200, 150};
    TSQ_WindowCreate(app, "probe", &frame, 0);
    TSQ_AppSetTimeout(app, 1);

    const Thread reader{read_commands};
    TSQ_AppRun(app);
    TSQ_AppDestroy(&app);
}
