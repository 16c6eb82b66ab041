// One pass over the text, token by token. The open containers are the chain of parent links, so no stack is kept.
#include "node.h"
#include "tesqua/log.h"
#include "tesqua/text.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr size_t MAX_NUMBER_LENGTH = 95;

constexpr uint32_t HIGH_SURROGATES = 0xD800;
constexpr uint32_t LOW_SURROGATES = 0xDC00;
constexpr uint32_t SURROGATE_BITS = 10;
constexpr uint32_t FIRST_PAIRED_CODE_POINT = 0x10000;

// What was last read inside the innermost open container.
enum class After {
    Opening,
    Comma,
    Key,
    Colon,
    Value,
};

struct Parser {
    std::string_view rest;
    Json root{};
    TSQ_JSON *container = nullptr;
    After after = After::Opening;
    std::string key{};
};

bool take(std::string_view &rest, std::string_view token)
{
    bool found = rest.starts_with(token);
    if (found)
        rest.remove_prefix(token.size());
    return found;
}

bool take_all_of(std::string_view &rest, std::string_view characters)
{
    size_t count = std::min(rest.find_first_not_of(characters), rest.size());
    rest.remove_prefix(count);
    return count > 0;
}

bool take_digits(std::string_view &rest)
{
    return take_all_of(rest, "0123456789");
}

bool take_hex4(std::string_view &rest, uint32_t &value)
{
    if (rest.size() < 4 || std::from_chars(rest.data(), rest.data() + 4, value, 16).ptr != rest.data() + 4)
        return false;
    rest.remove_prefix(4);
    return true;
}

bool is_surrogate(uint32_t unit, uint32_t range)
{
    return unit >> SURROGATE_BITS == range >> SURROGATE_BITS;
}

void append_utf8(std::string &text, uint32_t code_point)
{
    constexpr uint8_t LEAD_BYTES[] = {0x00, 0xC0, 0xE0, 0xF0};
    int trailing = (code_point >= 0x80) + (code_point >= 0x800) + (code_point >= FIRST_PAIRED_CODE_POINT);

    text += static_cast<char>(LEAD_BYTES[trailing] | code_point >> 6 * trailing);
    while (trailing-- > 0)
        text += static_cast<char>(0x80 | (code_point >> 6 * trailing & 0x3F));
}

bool read_unicode_escape(std::string_view &rest, std::string &text)
{
    uint32_t code_point = 0;
    if (!take_hex4(rest, code_point) || is_surrogate(code_point, LOW_SURROGATES))
        return false;

    if (is_surrogate(code_point, HIGH_SURROGATES)) {
        uint32_t low = 0;
        if (!take(rest, "\\u") || !take_hex4(rest, low) || !is_surrogate(low, LOW_SURROGATES))
            return false;
        code_point =
            FIRST_PAIRED_CODE_POINT + ((code_point - HIGH_SURROGATES) << SURROGATE_BITS) + low - LOW_SURROGATES;
    }
    append_utf8(text, code_point);
    return true;
}

bool read_escape(std::string_view &rest, std::string &text)
{
    if (take(rest, "u"))
        return read_unicode_escape(rest, text);
    if (take(rest, "/")) {
        text += '/';
        return true;
    }

    size_t escape = rest.empty() ? rest.npos : JSON_ESCAPE_LETTERS.find(rest.front());
    if (escape == rest.npos)
        return false;
    text += JSON_ESCAPED_BYTES[escape];
    rest.remove_prefix(1);
    return true;
}

// From behind the opening quote to behind the closing one.
bool read_string(std::string_view &rest, std::string &text)
{
    for (;;) {
        auto plain_end = std::ranges::find_if(rest, json_needs_escape);
        text.append(rest.begin(), plain_end);
        rest = {plain_end, rest.end()};

        if (take(rest, "\""))
            return true;
        if (!take(rest, "\\") || !read_escape(rest, text))
            return false;
    }
}

std::optional<double> read_number(std::string_view &rest)
{
    const char *begin = rest.data();

    take(rest, "-");
    if (!take(rest, "0") && !take_digits(rest))
        return std::nullopt;
    if (take(rest, ".") && !take_digits(rest))
        return std::nullopt;
    if (take(rest, "e") || take(rest, "E")) {
        if (!take(rest, "+"))
            take(rest, "-");
        if (!take_digits(rest))
            return std::nullopt;
    }

    std::string_view text{begin, rest.data()};
    if (text.size() > MAX_NUMBER_LENGTH)
        return std::nullopt;

    // A number out of range leaves the zero, and the integer -0 has no sign.
    double value = 0;
    if (text != "-0")
        std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool at_element_start(const Parser &parser)
{
    return parser.after == After::Opening || parser.after == After::Comma;
}

// Takes the node over, whether or not a value may stand here.
bool attach(Parser &parser, TSQ_JSON *node)
{
    Json value{node};
    auto *items = json_value<JsonItems>(parser.container);

    if (!parser.container && !parser.root) {
        parser.root = std::move(value);
    } else if (items && at_element_start(parser)) {
        value->parent = parser.container;
        items->push_back(value.release());
    } else if (parser.after == After::Colon) {
        json_replace_member(parser.container, parser.key.c_str(), value.release());
    } else {
        return false;
    }
    parser.after = After::Value;
    return true;
}

bool open_container(Parser &parser, TSQ_JSON *container)
{
    if (!attach(parser, container))
        return false;
    parser.container = container;
    parser.after = After::Opening;
    return true;
}

bool close_container(Parser &parser, TSQ_JSONType type)
{
    if (TSQ_JSONGetType(parser.container) != type || (parser.after != After::Opening && parser.after != After::Value))
        return false;
    parser.container = parser.container->parent;
    parser.after = After::Value;
    return true;
}

bool separate(Parser &parser, After expected, After next)
{
    return parser.container && std::exchange(parser.after, next) == expected;
}

bool parse_string(Parser &parser)
{
    std::string text;
    ScopeExit wipe_text{[&] { wipe(text); }};
    if (!read_string(parser.rest, text))
        return false;

    if (TSQ_JSONGetType(parser.container) != TSQ_JSONType::Object || !at_element_start(parser))
        return attach(parser, TSQ_JSONStringCreate(text.c_str()));

    parser.key = text;
    parser.after = After::Key;
    return true;
}

bool parse_token(Parser &parser)
{
    std::string_view &rest = parser.rest;

    if (take_all_of(rest, " \t\n\r"))
        return true;
    if (take(rest, "\""))
        return parse_string(parser);
    if (take(rest, ":"))
        return separate(parser, After::Key, After::Colon);
    if (take(rest, ","))
        return separate(parser, After::Value, After::Comma);
    if (take(rest, "["))
        return open_container(parser, TSQ_JSONArrayCreate(0));
    if (take(rest, "{"))
        return open_container(parser, TSQ_JSONObjectCreate());
    if (take(rest, "]"))
        return close_container(parser, TSQ_JSONType::Array);
    if (take(rest, "}"))
        return close_container(parser, TSQ_JSONType::Object);
    if (take(rest, "true"))
        return attach(parser, TSQ_JSONBoolCreate(true));
    if (take(rest, "false"))
        return attach(parser, TSQ_JSONBoolCreate(false));
    if (take(rest, "null"))
        return attach(parser, TSQ_JSONNullCreate());

    std::optional<double> number = read_number(rest);
    return number && attach(parser, TSQ_JSONNumberCreate(*number));
}

} // namespace

Json json_parse(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    Parser parser{text};

    size_t position = 0;
    while (position < text.size() && parse_token(parser))
        position = text.size() - parser.rest.size();

    if (position < text.size() || parser.container) {
        TSQ_Log("TSQ_JSONParse", "Parse error at position %u", static_cast<unsigned>(position));
        return {};
    }
    return std::move(parser.root);
}

TSQ_JSON *TSQ_JSONParse(const char *text)
{
    return text ? json_parse(text).release() : nullptr;
}
