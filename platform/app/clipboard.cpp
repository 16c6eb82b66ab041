#include "app/object.h"
#include "tesqua/text.h"

#include <cstring>
#include <cwchar>

namespace {

using UniqueGlobal = Unique<HGLOBAL, GlobalFree>;

UniqueGlobal movable_copy(const std::wstring &text)
{
    const size_t size = (text.size() + 1) * sizeof(wchar_t);
    UniqueGlobal block{GlobalAlloc(GMEM_MOVEABLE, size)};
    void *memory = block ? GlobalLock(block) : nullptr;
    if (!memory)
        return {};
    std::memcpy(memory, text.c_str(), size);
    GlobalUnlock(block);
    return block;
}

// Other programs, clipboard history and viewers among them, open the clipboard the moment it changes, and opening
// fails while they hold it; they hold it briefly, so the open is tried a few times a moment apart.
constexpr int OPEN_TRIES = 10;
constexpr DWORD OPEN_RETRY_MS = 15;

bool open_clipboard(TSQ_App *app)
{
    const HWND hwnd = TSQ_WindowGetNative(app, 0);
    for (int tries = OPEN_TRIES; hwnd && tries > 0; tries--) {
        if (OpenClipboard(hwnd))
            return true;
        if (tries > 1)
            Sleep(OPEN_RETRY_MS);
    }
    if (hwnd)
        log_last_error("OpenClipboard");
    return false;
}

} // namespace

char *TSQ_AppGetClipboard(TSQ_App *app)
{
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !open_clipboard(app))
        return nullptr;
    const ScopeExit close{CloseClipboard};

    const HGLOBAL block = GetClipboardData(CF_UNICODETEXT);
    const auto *units = static_cast<const wchar_t *>(block ? GlobalLock(block) : nullptr);
    if (!units)
        return nullptr;
    const ScopeExit unlock{[block] { GlobalUnlock(block); }};

    // Another program wrote the block, and may have left out the terminator.
    return TSQ_Strdup(narrow({units, wcsnlen(units, GlobalSize(block) / sizeof(wchar_t))}).c_str());
}

void TSQ_AppSetClipboard(TSQ_App *app, const char *text)
{
    UniqueGlobal block = movable_copy(widen(text));
    if (!block || !open_clipboard(app))
        return;

    EmptyClipboard();
    if (SetClipboardData(CF_UNICODETEXT, block))
        static_cast<void>(block.release());
    CloseClipboard();
    app->own_clipboard_sequence = GetClipboardSequenceNumber();
}

bool app_clipboard_changed(TSQ_App *app)
{
    const DWORD sequence = GetClipboardSequenceNumber();
    if (app->own_clipboard_sequence.exchange(sequence) == sequence)
        return false;
    // Another of our threads may have set the clipboard and not yet recorded the number.
    return GetClipboardOwner() != TSQ_WindowGetNative(app, 0);
}
