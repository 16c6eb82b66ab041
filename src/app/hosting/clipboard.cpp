#include "app/hosting/clipboard.h"

#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <algorithm>
#include <cwchar>

namespace {

constexpr size_t SHARED_TEXT_MAX = 102'400 - 1; // Bytes, leaving one for the terminator.

bool is_utf8_continuation(char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

uint32_t clipboard_sequence()
{
    return GetClipboardSequenceNumber();
}

bool clipboard_has_text()
{
    return IsClipboardFormatAvailable(CF_UNICODETEXT);
}

std::optional<std::string> clipboard_read_text()
{
    if (!OpenClipboard(nullptr))
        return std::nullopt;
    ScopeExit close{CloseClipboard};

    HANDLE memory = GetClipboardData(CF_UNICODETEXT);
    const auto *units = static_cast<const wchar_t *>(memory ? GlobalLock(memory) : nullptr);
    if (!units)
        return "";
    ScopeExit unlock{[&] { GlobalUnlock(memory); }};

    // Each unit makes at least one byte. The owner need not have terminated the text.
    size_t limit = std::min(GlobalSize(memory) / sizeof(wchar_t), SHARED_TEXT_MAX + 1);
    std::string text = narrow({units, wcsnlen(units, limit)});

    size_t size = std::min(text.size(), SHARED_TEXT_MAX);
    while (is_utf8_continuation(text[size]))
        size--;
    text.resize(size);
    return text;
}
