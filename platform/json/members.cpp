// Typed access to an object's members by key.
#include "node.h"
#include "tesqua/text.h"

#include <cmath>

namespace {

template <typename Value>
std::optional<Value> member(const TSQ_JSON *object, const char *key)
{
    const Value *value = json_value<Value>(TSQ_JSONObjectGetItem(object, key));
    return value ? std::optional{*value} : std::nullopt;
}

} // namespace

std::optional<bool> json_bool(const TSQ_JSON *object, const char *key)
{
    return member<bool>(object, key);
}

std::optional<int32_t> json_int(const TSQ_JSON *object, const char *key)
{
    int32_t value = 0;
    return TSQ_JSONGetInt(TSQ_JSONObjectGetItem(object, key), &value) ? std::optional{value} : std::nullopt;
}

std::optional<uint32_t> json_uint(const TSQ_JSON *object, const char *key)
{
    std::optional<double> number = json_number(object, key);
    if (!number)
        return std::nullopt;

    double rounded = std::nearbyint(*number);
    return rounded >= INT32_MIN && rounded <= UINT32_MAX ? static_cast<uint32_t>(static_cast<int64_t>(rounded)) : 0;
}

std::optional<double> json_number(const TSQ_JSON *object, const char *key)
{
    return member<double>(object, key);
}

std::optional<std::string> json_string(const TSQ_JSON *object, const char *key)
{
    return member<std::string>(object, key);
}

TSQ_JSON *json_set(TSQ_JSON *object, const char *key, Json item)
{
    return TSQ_JSONObjectSetItem(object, key, item) ? item.release() : nullptr;
}

TSQ_JSON *json_set_object(TSQ_JSON *object, const char *key)
{
    return json_set(object, key, Json{TSQ_JSONObjectCreate()});
}

TSQ_JSON *json_set_array(TSQ_JSON *object, const char *key, uint32_t length)
{
    return json_set(object, key, Json{TSQ_JSONArrayCreate(length)});
}

void json_set_bool(TSQ_JSON *object, const char *key, bool value)
{
    json_set(object, key, Json{TSQ_JSONBoolCreate(value)});
}

void json_set_int(TSQ_JSON *object, const char *key, int32_t value)
{
    json_set(object, key, Json{TSQ_JSONIntCreate(value)});
}

void json_set_number(TSQ_JSON *object, const char *key, double value)
{
    json_set(object, key, Json{TSQ_JSONNumberCreate(value)});
}

void json_set_string(TSQ_JSON *object, const char *key, std::string_view text)
{
    json_set(object, key, Json{TSQ_JSONStringCreate(Secret{text}.c_str())});
}
