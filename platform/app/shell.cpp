// What a process asks of the shell without an app object, so that the small programs link no window code.
#include "tesqua/app.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <shobjidl.h>

#include <cstdarg>

void TSQ_SetAppID(const char *id)
{
    SetCurrentProcessExplicitAppUserModelID(widen(id).c_str());
}

void TSQ_MessageBox(const char *title, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const std::string text = vformat_text(fmt, args);
    va_end(args);
    MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), MB_OK);
}

bool TSQ_MessageBoxAsk(const char *title, const char *text)
{
    return MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND) == IDYES;
}
