#include "tesqua/text.h"

#include "tesqua/memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

int fold_case(char c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : static_cast<unsigned char>(c);
}

TSQ_PRINTF(1, 0) size_t formatted_length(const char *fmt, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    return std::max(length, 0);
}

} // namespace

char *TSQ_Strdup(const char *text)
{
    return static_cast<char *>(TSQ_Dup(text, strlen(text) + 1));
}

size_t TSQ_Strcat(char *dst, size_t size, const char *src)
{
    size_t used = strlen(dst);
    size_t added = strlen(src) + 1;
    if (used + added <= size)
        memcpy(dst + used, src, added);
    return used + added;
}

int TSQ_Strcasecmp(const char *a, const char *b)
{
    while (*a && fold_case(*a) == fold_case(*b)) {
        a++;
        b++;
    }
    return fold_case(*a) - fold_case(*b);
}

const char *TSQ_Strcasestr(const char *haystack, const char *needle)
{
    const size_t found = *needle ? find_nocase(haystack, needle) : std::string_view::npos;
    return found == std::string_view::npos ? nullptr : haystack + found;
}

char *TSQ_Strtok(char *text, const char *delimiters, char **context)
{
    char *token = text ? text : *context;
    token += strspn(token, delimiters);

    char *end = token + strcspn(token, delimiters);
    *context = *end ? end + 1 : end;
    *end = '\0';
    return *token ? token : nullptr;
}

char *TSQ_VsprintfDup(const char *fmt, va_list args)
{
    size_t size = formatted_length(fmt, args) + 1;
    char *text = static_cast<char *>(TSQ_Alloc(size, 1));
    vsnprintf(text, size, fmt, args);
    return text;
}

char *TSQ_SprintfDup(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char *text = TSQ_VsprintfDup(fmt, args);
    va_end(args);
    return text;
}

const char *TSQ_SprintfTLocal(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Heap<char> text{TSQ_VsprintfDup(fmt, args)};
    va_end(args);
    return tsq_tlocal_strcpy(text);
}

std::string vformat_text(const char *fmt, va_list args)
{
    std::string text(formatted_length(fmt, args), '\0');
    vsnprintf(text.data(), text.size() + 1, fmt, args);
    return text;
}

std::string format_text(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string text = vformat_text(fmt, args);
    va_end(args);
    return text;
}

bool copy_text(char *dst, size_t size, std::string_view text)
{
    if (size == 0)
        return false;

    size_t length = std::min(text.size(), size - 1);
    std::char_traits<char>::move(dst, text.data(), length);
    dst[length] = '\0';
    return length == text.size();
}

bool starts_with_nocase(std::string_view text, std::string_view prefix)
{
    return std::ranges::equal(text.substr(0, prefix.size()), prefix, {}, fold_case, fold_case);
}

size_t find_nocase(std::string_view text, std::string_view part)
{
    auto found = std::ranges::search(text, part, {}, fold_case, fold_case);
    return found.empty() && !part.empty() ? std::string_view::npos : static_cast<size_t>(found.begin() - text.begin());
}

void wipe(std::string &text)
{
    text.resize(text.capacity());
    TSQ_SecureZero(text.data(), text.size());
    text.clear();
}
