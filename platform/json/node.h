// The inside of a JSON node, for the files that build, read and write trees.
#pragma once

#include "tesqua/json.h"

#include <string>
#include <variant>
#include <vector>

// Containers hold their children by plain pointer, so that no destructor recurses: TSQ_JSONDestroy frees them in a
// loop.
using JsonItems = std::vector<TSQ_JSON *>;
using JsonMembers = HashTable<>;

struct TSQ_JSON {
    // In the order of TSQ_JSONType. A double holds every 32-bit integer exactly, and is written as one.
    std::variant<std::monostate, bool, double, std::string, JsonItems, JsonMembers> value;
    TSQ_JSON *parent = nullptr;
};

// The node's value, or null when there is no node or it has another type.
template <typename Value, typename Node>
auto *json_value(Node *json)
{
    return json ? std::get_if<Value>(&json->value) : nullptr;
}

// The next member of an object in written order, and its key; null after the last one or for another type.
TSQ_JSON *json_next_member(const TSQ_JSON *object, TSQ_HashIter *iter, const char **key);

// Sets or, for null, removes a member of an object, trusting that item may go there.
void json_replace_member(TSQ_JSON *object, const char *key, TSQ_JSON *item);

// The bytes that a string writes as a backslash and a letter, and those letters.
constexpr std::string_view JSON_ESCAPED_BYTES = "\"\\\b\f\n\r\t";
constexpr std::string_view JSON_ESCAPE_LETTERS = "\"\\bfnrt";

inline bool json_needs_escape(char c)
{
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < ' ';
}
