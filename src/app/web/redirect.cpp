#include "app/web/redirect.h"

#include "operator.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr size_t MAX_URL_LENGTH = 1024;
constexpr std::string_view HOST_PATTERNS[] = {MORVEK_REDIRECT_HOSTS};

bool all_are(std::string_view text, bool (*test)(unsigned char))
{
    return std::ranges::all_of(text, test);
}

// Beyond ASCII lie further blanks and quotes, which the shell's handler would turn into the plain ones.
bool is_url_character(unsigned char c)
{
    return c > ' ' && c <= '~' && c != '"' && c != '\'';
}

bool is_host_character(unsigned char c)
{
    return std::isalnum(c) || c == '-' || c == '.';
}

bool is_port(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == text.npos;
}

bool host_allowed(std::string_view host)
{
    return all_are(host, is_host_character) && std::ranges::any_of(HOST_PATTERNS, [&](std::string_view pattern) {
               return pattern.starts_with('.') ? host.ends_with(pattern) : host == pattern;
           });
}

} // namespace

bool redirect_allowed(std::string_view url)
{
    if (url.size() > MAX_URL_LENGTH || !all_are(url, is_url_character) ||
        !(url.starts_with("https://") || url.starts_with("http://")))
        return false;

    url.remove_prefix(url.find("//") + 2);
    std::string_view authority = url.substr(0, url.find_first_of("/?#"));
    size_t colon = authority.find(':');
    return host_allowed(authority.substr(0, colon)) && (colon == url.npos || is_port(authority.substr(colon + 1)));
}
