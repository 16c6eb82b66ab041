#include "tesqua/system.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <cstdio>
#include <cstdlib>

namespace {

// A selection in quick-edit mode would block every thread that logs.
void disable_quick_edit()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode))
        SetConsoleMode(input, (mode & ~ENABLE_QUICK_EDIT_MODE) | ENABLE_EXTENDED_FLAGS);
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
        system("cls");
        ShowWindow(window, SW_HIDE);
    }
}
