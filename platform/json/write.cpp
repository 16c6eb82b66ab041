#include "node.h"
#include "tesqua/text.h"

#include <charconv>

namespace {

constexpr int NUMBER_DIGITS = 15;

// A container that is being written, and how far.
struct OpenContainer {
    const TSQ_JSON *node;
    TSQ_HashIter position{};
    bool has_elements = false;
};

struct Writer {
    JsonLayout layout;
    std::string text{};
    std::vector<OpenContainer> open{};
};

void write_string(std::string &out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        if (!json_needs_escape(c))
            out += c;
        else if (size_t escape = JSON_ESCAPED_BYTES.find(c); escape != text.npos)
            out += {'\\', JSON_ESCAPE_LETTERS[escape]};
        else
            out += format_text("\\u%04x", c);
    }
    out += '"';
}

void write_number(std::string &out, double number)
{
    char digits[32];
    out.append(digits, std::to_chars(digits, std::end(digits), number, std::chars_format::general, NUMBER_DIGITS).ptr);
}

// Writes a scalar whole and a container's opening bracket.
void begin_value(Writer &writer, const TSQ_JSON *node)
{
    switch (TSQ_JSONType type = TSQ_JSONGetType(node)) {
    case TSQ_JSONType::Null:
        writer.text += "null";
        break;
    case TSQ_JSONType::Bool:
        writer.text += std::get<bool>(node->value) ? "true" : "false";
        break;
    case TSQ_JSONType::Number:
        write_number(writer.text, std::get<double>(node->value));
        break;
    case TSQ_JSONType::String:
        write_string(writer.text, std::get<std::string>(node->value));
        break;
    case TSQ_JSONType::Array:
    case TSQ_JSONType::Object:
        writer.text += type == TSQ_JSONType::Array ? '[' : '{';
        writer.open.push_back({node});
        break;
    }
}

void begin_line(Writer &writer)
{
    if (writer.layout == JsonLayout::Indented)
        writer.text.append("\n").append(writer.open.size(), '\t');
}

// Sets key for a member of an object.
const TSQ_JSON *next_element(OpenContainer &container, const char *&key)
{
    if (const TSQ_JSON *member = json_next_member(container.node, &container.position, &key))
        return member;

    while (container.position.index < TSQ_JSONArrayGetLength(container.node)) {
        if (const TSQ_JSON *item = TSQ_JSONArrayGetItem(container.node, container.position.index++))
            return item;
    }
    return nullptr;
}

void close_container(Writer &writer)
{
    bool is_array = TSQ_JSONGetType(writer.open.back().node) == TSQ_JSONType::Array;
    writer.open.pop_back();
    begin_line(writer);
    writer.text += is_array ? ']' : '}';
}

void begin_element(Writer &writer, const char *key, const TSQ_JSON *element)
{
    if (std::exchange(writer.open.back().has_elements, true))
        writer.text += ',';
    begin_line(writer);

    if (key) {
        write_string(writer.text, key);
        writer.text += writer.layout == JsonLayout::Indented ? ": " : ":";
    }
    begin_value(writer, element);
}

} // namespace

std::string json_text(const TSQ_JSON *json, JsonLayout layout)
{
    Writer writer{layout};
    begin_value(writer, json);

    while (!writer.open.empty()) {
        const char *key = nullptr;
        if (const TSQ_JSON *element = next_element(writer.open.back(), key))
            begin_element(writer, key, element);
        else
            close_container(writer);
    }
    return std::move(writer.text);
}

char *TSQ_JSONSerialize(const TSQ_JSON *json)
{
    return TSQ_Strdup(Secret{json_text(json)}.c_str());
}
