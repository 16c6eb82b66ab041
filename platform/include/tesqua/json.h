// JSON trees. Parsing, writing and destroying use no recursion, so depth cannot exhaust the stack.
//
// Constructors and the parser give a root, which the caller owns. A node placed in a container belongs to it from then
// on. Members are listed in hash order, not in insertion order. Several threads may read a tree that none changes.
// Every getter accepts a null node, so lookups can be chained.
#pragma once

#include "tesqua/hash.h"
#include "tesqua/own.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TSQ_JSON;

enum class TSQ_JSONType {
    Null,
    Bool,
    Number,
    String,
    Array,
    Object,
};

// Null for invalid or blank text.
TSQ_JSON *TSQ_JSONParse(const char *text);
// Compact text for TSQ_Free.
char *TSQ_JSONSerialize(const TSQ_JSON *json);
TSQ_JSON *TSQ_JSONReadFile(const char *path);
// Indented with tabs; replaces the file as TSQ_WriteFile does.
bool TSQ_JSONWriteFile(const char *path, const TSQ_JSON *json);
TSQ_JSON *TSQ_JSONDuplicate(const TSQ_JSON *json);
// Refuses a node that belongs to a container.
void TSQ_JSONDestroy(TSQ_JSON **json);

TSQ_JSON *TSQ_JSONNullCreate();
TSQ_JSON *TSQ_JSONBoolCreate(bool value);
TSQ_JSON *TSQ_JSONIntCreate(int32_t value);
// NaN and the infinities become zero.
TSQ_JSON *TSQ_JSONNumberCreate(double value);
TSQ_JSON *TSQ_JSONStringCreate(const char *text);
// An array never grows. Slots left empty are not written.
TSQ_JSON *TSQ_JSONArrayCreate(uint32_t length);
TSQ_JSON *TSQ_JSONObjectCreate();

TSQ_JSONType TSQ_JSONGetType(const TSQ_JSON *json);

// False for a node of another type: numbers then become zero, other outputs are left alone.
bool TSQ_JSONGetBool(const TSQ_JSON *json, bool *value);
bool TSQ_JSONGetFloat(const TSQ_JSON *json, float *value);
// Rounds to the nearest even; zero when out of range.
bool TSQ_JSONGetInt(const TSQ_JSON *json, int32_t *value);
bool TSQ_JSONGetUInt16(const TSQ_JSON *json, uint16_t *value);
// Also false when the text had to be cut.
bool TSQ_JSONGetString(const TSQ_JSON *json, char *buf, size_t size);
const char *TSQ_JSONGetStringPtr(const TSQ_JSON *json);

uint32_t TSQ_JSONArrayGetLength(const TSQ_JSON *json);
TSQ_JSON *TSQ_JSONArrayGetItem(const TSQ_JSON *json, uint32_t index);
TSQ_JSON *TSQ_JSONObjectGetItem(const TSQ_JSON *json, const char *key);
bool TSQ_JSONObjectGetNextKey(const TSQ_JSON *json, TSQ_HashIter *iter, const char **key);

// Take over item, a root, and destroy what it replaces; a null item only removes. On false the item stays the caller's.
bool TSQ_JSONArraySetItem(TSQ_JSON *json, uint32_t index, TSQ_JSON *item);
bool TSQ_JSONObjectSetItem(TSQ_JSON *json, const char *key, TSQ_JSON *item);

using Json = Unique<TSQ_JSON *, TSQ_JSONDestroy>;

enum class JsonLayout {
    Compact,
    Indented,
};

// Reads up to the first NUL, if there is one.
Json json_parse(std::string_view text);
std::string json_text(const TSQ_JSON *json, JsonLayout layout = JsonLayout::Compact);

// The member of an object, when it exists and has that type.
std::optional<bool> json_bool(const TSQ_JSON *object, const char *key);
std::optional<int32_t> json_int(const TSQ_JSON *object, const char *key);
// Covers the whole unsigned range; a negative integer gives its two's complement.
std::optional<uint32_t> json_uint(const TSQ_JSON *object, const char *key);
std::optional<double> json_number(const TSQ_JSON *object, const char *key);
std::optional<std::string> json_string(const TSQ_JSON *object, const char *key);

template <size_t N>
bool json_copy_string(const TSQ_JSON *object, const char *key, char (&buf)[N])
{
    return TSQ_JSONGetString(TSQ_JSONObjectGetItem(object, key), buf, N);
}

// Sets a member and gives its node, which the object owns; null when `object` is not one.
TSQ_JSON *json_set(TSQ_JSON *object, const char *key, Json item);
TSQ_JSON *json_set_object(TSQ_JSON *object, const char *key);
TSQ_JSON *json_set_array(TSQ_JSON *object, const char *key, uint32_t length);
void json_set_bool(TSQ_JSON *object, const char *key, bool value);
void json_set_int(TSQ_JSON *object, const char *key, int32_t value);
void json_set_number(TSQ_JSON *object, const char *key, double value);
void json_set_string(TSQ_JSON *object, const char *key, std::string_view text);
