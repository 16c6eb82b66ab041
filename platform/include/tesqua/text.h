// UTF-8 strings, formatting, and conversion to and from the UTF-16 of Windows calls. Any thread.
//
// A ...Dup result is the caller's, for TSQ_Free. A ...TLocal result lies in the scratch ring (memory.h) and is only for
// text known to be short; text from outside goes through widen, narrow and format_text.
#pragma once

#include "tesqua/log.h"
#include "tesqua/memory.h"

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

char *TSQ_Strdup(const char *text);

// Appends only if all of src fits. Gives the size that the joined text needs, terminator included.
size_t TSQ_Strcat(char *dst, size_t size, const char *src);

int TSQ_Strcasecmp(const char *a, const char *b);
// Null when the needle is missing or empty.
const char *TSQ_Strcasestr(const char *haystack, const char *needle);
char *TSQ_Strtok(char *text, const char *delimiters, char **context);

char *TSQ_SprintfDup(const char *fmt, ...) TSQ_PRINTF(1, 2);
char *TSQ_VsprintfDup(const char *fmt, va_list args) TSQ_PRINTF(1, 0);
const char *TSQ_SprintfTLocal(const char *fmt, ...) TSQ_PRINTF(1, 2);

// False when the text is invalid or does not fit; dst then holds a terminated best effort.
bool TSQ_MultiToWide(const char *src, wchar_t *dst, size_t dst_units);
bool TSQ_WideToMulti(const wchar_t *src, char *dst, size_t dst_bytes);

// Null for a null source. The scratch forms end the process beyond 4,095 bytes and 2,047 units.
wchar_t *TSQ_MultiToWideDup(const char *src);
char *TSQ_WideToMultiDup(const wchar_t *src);
const wchar_t *TSQ_MultiToWideTLocal(const char *src);
const char *TSQ_WideToMultiTLocal(const wchar_t *src);

// Text of any length, embedded NULs included. Invalid sequences become U+FFFD.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

std::string format_text(const char *fmt, ...) TSQ_PRINTF(1, 2);
std::string vformat_text(const char *fmt, va_list args) TSQ_PRINTF(1, 0);

// Copies as much as fits and always terminates. False when the text was cut.
bool copy_text(char *dst, size_t size, std::string_view text);

template <size_t N>
bool copy_text(char (&dst)[N], std::string_view text)
{
    return copy_text(dst, N, text);
}

bool starts_with_nocase(std::string_view text, std::string_view prefix);
// Where `part` first occurs in `text`, ASCII letters compared without regard to case; npos when it does not.
size_t find_nocase(std::string_view text, std::string_view part);

// Overwrites everything the string's storage holds and leaves it empty.
void wipe(std::string &text);

// A string that is wiped when it is replaced or destroyed: session ids, passwords, keys.
class Secret {
public:
    Secret() = default;
    Secret(const char *text) : text_{text ? text : ""} {}
    Secret(std::string_view text) : text_{text} {}
    Secret(const std::string &text) : text_{text} {}
    Secret(std::string &&text) : text_{text} { wipe(text); }
    Secret(const Secret &) = default;
    ~Secret() { wipe(text_); }

    Secret &operator=(const Secret &other)
    {
        if (this != &other) {
            wipe(text_);
            text_ = other.text_;
        }
        return *this;
    }

    const char *c_str() const { return text_.c_str(); }
    std::string_view view() const { return text_; }
    size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    void clear() { wipe(text_); }
    bool operator==(const Secret &) const = default;

private:
    std::string text_;
};

// The same for a buffer that others fill in place.
template <size_t N>
struct SecretText {
    char text[N] = "";

    void wipe() { TSQ_SecureZero(text, N); }
    ~SecretText() { wipe(); }
};
