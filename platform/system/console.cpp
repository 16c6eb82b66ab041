#include "tesqua/system.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <cstdio>

namespace {

// A selection in quick-edit mode would block every thread that logs.
void disable_quick_edit()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode))
        SetConsoleMode(input, (mode & ~ENABLE_QUICK_EDIT_MODE) | ENABLE_EXTENDED_FLAGS);
}

// Not through "cls": the environment names the command interpreter, and this process may have more rights than whoever
// chose its environment.
void clear_screen()
{
    UniqueFile screen{CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr)};
    CONSOLE_SCREEN_BUFFER_INFO shape;
    if (!screen || !GetConsoleScreenBufferInfo(screen, &shape))
        return;

    DWORD cleared = 0;
    FillConsoleOutputCharacterW(screen, L' ', shape.dwSize.X * shape.dwSize.Y, {}, &cleared);
    SetConsoleCursorPosition(screen, {});
}

} // namespace

void TSQ_OpenConsole(const char *title)
{
    if (HWND window = GetConsoleWindow()) {
        ShowWindow(window, SW_SHOW);
        return;
    }

    if (!AllocConsole())
        AttachConsole(ATTACH_PARENT_PROCESS);
    SetConsoleOutputCP(CP_UTF8);

    FILE *output = nullptr;
    freopen_s(&output, "CONOUT$", "w", stdout);
    disable_quick_edit();
    SetConsoleTitleW(widen(title).c_str());
}

void TSQ_HideConsole()
{
    if (HWND window = GetConsoleWindow()) {
        clear_screen();
        ShowWindow(window, SW_HIDE);
    }
}
