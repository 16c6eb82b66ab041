#include "tesqua/memory.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>

namespace {

constexpr size_t MAX_BYTES_PER_UNIT = 4;

int capacity(size_t size)
{
    return static_cast<int>(std::min<size_t>(size, INT_MAX));
}

void *heap_block(size_t size)
{
    return TSQ_Alloc(size, 1);
}

wchar_t *to_wide(const char *src, void *(*allocate)(size_t))
{
    if (!src)
        return nullptr;

    // The block may be scratch memory that lies over the source.
    Secret text{src};
    size_t units = text.size() + 1;
    auto *dst = static_cast<wchar_t *>(allocate(units * sizeof(wchar_t)));
    TSQ_MultiToWide(text.c_str(), dst, units);
    return dst;
}

char *to_multi(const wchar_t *src, void *(*allocate)(size_t))
{
    if (!src)
        return nullptr;

    Secret text{narrow(src)};
    size_t size = (wcslen(src) + 1) * MAX_BYTES_PER_UNIT;
    char *dst = static_cast<char *>(allocate(size));
    copy_text(dst, size, text.view());
    return dst;
}

} // namespace

bool TSQ_MultiToWide(const char *src, wchar_t *dst, size_t dst_units)
{
    if (dst_units == 0)
        return false;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, src, -1, dst, capacity(dst_units)) > 0)
        return true;
    if (GetLastError() != ERROR_NO_UNICODE_TRANSLATION)
        log_last_error("MultiByteToWideChar");

    size_t length = strnlen(src, dst_units - 1);
    std::copy_n(reinterpret_cast<const unsigned char *>(src), length, dst);
    dst[length] = L'\0';
    return false;
}

bool TSQ_WideToMulti(const wchar_t *src, char *dst, size_t dst_bytes)
{
    if (dst_bytes == 0)
        return false;
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, src, -1, dst, capacity(dst_bytes), nullptr, nullptr) > 0)
        return true;
    if (GetLastError() != ERROR_NO_UNICODE_TRANSLATION)
        log_last_error("WideCharToMultiByte");

    copy_text(dst, dst_bytes, narrow(src));
    return false;
}

wchar_t *TSQ_MultiToWideDup(const char *src)
{
    return to_wide(src, heap_block);
}

char *TSQ_WideToMultiDup(const wchar_t *src)
{
    return to_multi(src, heap_block);
}

const wchar_t *TSQ_MultiToWideTLocal(const char *src)
{
    return to_wide(src, tsq_tlocal);
}

const char *TSQ_WideToMultiTLocal(const wchar_t *src)
{
    return to_multi(src, tsq_tlocal);
}

std::wstring widen(std::string_view text)
{
    if (text.empty())
        return {};

    int size = capacity(text.size());
    std::wstring wide(size, L'\0');
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), size));
    return wide;
}

std::string narrow(std::wstring_view text)
{
    if (text.empty())
        return {};

    auto convert = [&](char *dst, int size) {
        return WideCharToMultiByte(CP_UTF8, 0, text.data(), capacity(text.size()), dst, size, nullptr, nullptr);
    };
    std::string utf8(convert(nullptr, 0), '\0');
    convert(utf8.data(), capacity(utf8.size()));
    return utf8;
}
