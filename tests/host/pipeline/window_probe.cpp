// The program on the host's screen: a window over all of it that prints the input it gets, and obeys these lines:
//     noise        random pixels from now on
//     hide         hides the cursor
//     copy TEXT    to the clipboard, with every '*' as 60,000 euro signs
//     state        prints the lock keys and every key that is down
//     place X Y W H  moves the window, which stays in front

#include "tesqua/text.h"
#include "tesqua/thread.h"
#include "tesqua/win32.h"

#include <windowsx.h>

#include <cstdio>
#include <iostream>
#include <random>
#include <vector>

namespace {

constexpr UINT WM_OBEY = WM_APP;
constexpr UINT NOISE_INTERVAL_MS = 30;
constexpr int NOISE_GRAIN = 4;

std::vector<uint32_t> pixels{0};
int columns = 1;

void paint(HWND window)
{
    int rows = static_cast<int>(pixels.size()) / columns;
    BITMAPINFO format{{sizeof(BITMAPINFOHEADER), columns, rows, 1, 32}};
    RECT area;
    GetClientRect(window, &area);

    PAINTSTRUCT painting;
    StretchDIBits(BeginPaint(window, &painting), 0, 0, area.right, area.bottom, 0, 0, columns, rows, pixels.data(),
                  &format, DIB_RGB_COLORS, SRCCOPY);
    EndPaint(window, &painting);
}

void make_noise(HWND window)
{
    static std::minstd_rand random;
    columns = GetSystemMetrics(SM_CXSCREEN) / NOISE_GRAIN;
    pixels.resize(static_cast<size_t>(columns * GetSystemMetrics(SM_CYSCREEN) / NOISE_GRAIN));
    for (uint32_t &pixel : pixels)
        pixel = random();
    InvalidateRect(window, nullptr, FALSE);
}

void copy(HWND window, const std::string &pattern)
{
    std::wstring text;
    for (wchar_t unit : widen(pattern))
        text += unit == L'*' ? std::wstring(60'000, L'\u20AC') : std::wstring(1, unit);

    auto *memory = static_cast<wchar_t *>(GlobalAlloc(GPTR, (text.size() + 1) * sizeof(wchar_t)));
    text.copy(memory, text.size());
    while (!OpenClipboard(window))
        Sleep(1);
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

void print_state()
{
    std::string held;
    for (int key = 1; key < 256; key++)
        if (GetAsyncKeyState(key) < 0)
            held += format_text(" %02X", key);
    printf("state num=%d caps=%d held:%s\n", GetKeyState(VK_NUMLOCK) & 1, GetKeyState(VK_CAPITAL) & 1, held.c_str());
}

void obey(HWND window, const std::string &line)
{
    if (line == "noise")
        SetTimer(window, 1, NOISE_INTERVAL_MS, nullptr);
    else if (line == "hide")
        ShowCursor(FALSE);
    else if (line.starts_with("copy "))
        copy(window, line.substr(line.find(' ') + 1));
    else if (line == "state")
        print_state();
    else if (int x, y, width, height; sscanf(line.c_str(), "place %d %d %d %d", &x, &y, &width, &height) == 4)
        SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool print_input(UINT message, WPARAM wparam, LPARAM lparam)
{
    constexpr struct {
        UINT message;
        const char *text;
    } BUTTONS[] = {{WM_LBUTTONDOWN, "left down"}, {WM_LBUTTONUP, "left up"},      {WM_MBUTTONDOWN, "middle down"},
                   {WM_MBUTTONUP, "middle up"},   {WM_RBUTTONDOWN, "right down"}, {WM_RBUTTONUP, "right up"}};
    for (const auto &button : BUTTONS)
        if (message == button.message)
            return printf("input %s\n", button.text);

    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return printf("input key %02X %s\n", LOBYTE(wparam), HIWORD(lparam) & KF_UP ? "up" : "down");
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
        return printf("input x%d %s\n", GET_XBUTTON_WPARAM(wparam), message == WM_XBUTTONUP ? "up" : "down");
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        return printf("input %s %d\n", message == WM_MOUSEWHEEL ? "wheel" : "hwheel", GET_WHEEL_DELTA_WPARAM(wparam));
    case WM_MOUSEMOVE:
        return printf("pointer %d %d\n", GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
    default:
        return false;
    }
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_OBEY)
        obey(window, *reinterpret_cast<const std::string *>(lparam));
    else if (message == WM_PAINT)
        paint(window);
    else if (message == WM_TIMER)
        make_noise(window);
    else if (message == WM_CLOSE)
        PostQuitMessage(0);
    else if (!print_input(message, wparam, lparam))
        return DefWindowProcW(window, message, wparam, lparam);

    fflush(stdout);
    return 0;
}

} // namespace

int main()
{
    WNDCLASSW window_class{
        .lpfnWndProc = window_proc, .hCursor = LoadCursorW(nullptr, IDC_ARROW), .lpszClassName = L"Probe"};
    RegisterClassW(&window_class);
    HWND window = CreateWindowW(L"Probe", L"Probe", WS_POPUP | WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(window);

    Thread reader{[window] {
        while (GetForegroundWindow() != window)
            Sleep(10);
        std::cout << "ready" << std::endl;
        for (std::string line; std::getline(std::cin, line);)
            SendMessageW(window, WM_OBEY, 0, reinterpret_cast<LPARAM>(&line));
        PostMessageW(window, WM_CLOSE, 0, 0);
    }};

    for (MSG message; GetMessageW(&message, nullptr, 0, 0) > 0;)
        DispatchMessageW(&message);
}
