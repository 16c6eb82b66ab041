#include "node.h"
#include "tesqua/log.h"
#include "tesqua/text.h"

#include <cmath>

namespace {

// Fixes the order in which members are written.
constexpr uint32_t OBJECT_BUCKETS = 64;

void destroy_subtree(TSQ_JSON *top)
{
    if (!top)
        return;

    for (JsonItems pending{top}; !pending.empty();) {
        TSQ_JSON *node = pending.back();
        pending.pop_back();

        if (auto *text = json_value<std::string>(node)) {
            // Passwords and session ids travel in JSON.
            wipe(*text);
        } else if (const auto *items = json_value<JsonItems>(node)) {
            pending.insert(pending.end(), items->begin(), items->end());
        } else {
            const char *key = nullptr;
            TSQ_HashIter iter;
            while (TSQ_JSON *member = json_next_member(node, &iter, &key))
                pending.push_back(member);
        }
        delete node;
    }
}

// An item must be a root, and not that of the container's own tree.
bool can_adopt(const TSQ_JSON *container, const TSQ_JSON *item)
{
    if (!item)
        return true;
    while (container->parent)
        container = container->parent;
    return !item->parent && item != container;
}

} // namespace

void json_replace_member(TSQ_JSON *object, const char *key, TSQ_JSON *item)
{
    TSQ_Hash *members = std::get<JsonMembers>(object->value);
    if (item)
        item->parent = object;
    destroy_subtree(static_cast<TSQ_JSON *>(item ? TSQ_HashSet(members, key, item) : TSQ_HashPop(members, key)));
}

void TSQ_JSONDestroy(TSQ_JSON **json)
{
    if (*json && (*json)->parent)
        TSQ_Log(__func__, "Attempted to destroy child item");
    else
        destroy_subtree(std::exchange(*json, nullptr));
}

TSQ_JSON *TSQ_JSONDuplicate(const TSQ_JSON *json)
{
    return json_parse(Secret{json_text(json)}.view()).release();
}

TSQ_JSON *TSQ_JSONNullCreate()
{
    return new TSQ_JSON;
}

TSQ_JSON *TSQ_JSONBoolCreate(bool value)
{
    return new TSQ_JSON{value};
}

TSQ_JSON *TSQ_JSONIntCreate(int32_t value)
{
    return TSQ_JSONNumberCreate(value);
}

TSQ_JSON *TSQ_JSONNumberCreate(double value)
{
    return new TSQ_JSON{std::isfinite(value) ? value : 0.0};
}

TSQ_JSON *TSQ_JSONStringCreate(const char *text)
{
    return new TSQ_JSON{std::string{text}};
}

TSQ_JSON *TSQ_JSONArrayCreate(uint32_t length)
{
    return new TSQ_JSON{JsonItems(length)};
}

TSQ_JSON *TSQ_JSONObjectCreate()
{
    return new TSQ_JSON{JsonMembers{TSQ_HashCreate(OBJECT_BUCKETS)}};
}

TSQ_JSONType TSQ_JSONGetType(const TSQ_JSON *json)
{
    return json ? static_cast<TSQ_JSONType>(json->value.index()) : TSQ_JSONType::Null;
}

bool TSQ_JSONGetBool(const TSQ_JSON *json, bool *value)
{
    const bool *stored = json_value<bool>(json);
    if (stored)
        *value = *stored;
    return stored != nullptr;
}

bool TSQ_JSONGetFloat(const TSQ_JSON *json, float *value)
{
    const double *number = json_value<double>(json);
    *value = number ? static_cast<float>(*number) : 0.0f;
    return number != nullptr;
}

bool TSQ_JSONGetInt(const TSQ_JSON *json, int32_t *value)
{
    const double *number = json_value<double>(json);
    double rounded = number ? std::nearbyint(*number) : 0.0;
    *value = rounded >= INT32_MIN && rounded <= INT32_MAX ? static_cast<int32_t>(rounded) : 0;
    return number != nullptr;
}

bool TSQ_JSONGetUInt16(const TSQ_JSON *json, uint16_t *value)
{
    int32_t wide = 0;
    bool is_number = TSQ_JSONGetInt(json, &wide);
    *value = static_cast<uint16_t>(wide);
    return is_number;
}

bool TSQ_JSONGetString(const TSQ_JSON *json, char *buf, size_t size)
{
    const char *text = TSQ_JSONGetStringPtr(json);
    return text && copy_text(buf, size, text);
}

const char *TSQ_JSONGetStringPtr(const TSQ_JSON *json)
{
    const auto *text = json_value<std::string>(json);
    return text ? text->c_str() : nullptr;
}

uint32_t TSQ_JSONArrayGetLength(const TSQ_JSON *json)
{
    const auto *items = json_value<JsonItems>(json);
    return items ? static_cast<uint32_t>(items->size()) : 0;
}

TSQ_JSON *TSQ_JSONArrayGetItem(const TSQ_JSON *json, uint32_t index)
{
    return index < TSQ_JSONArrayGetLength(json) ? std::get<JsonItems>(json->value)[index] : nullptr;
}

TSQ_JSON *TSQ_JSONObjectGetItem(const TSQ_JSON *json, const char *key)
{
    const auto *members = json_value<JsonMembers>(json);
    return members ? static_cast<TSQ_JSON *>(TSQ_HashGet(*members, key)) : nullptr;
}

TSQ_JSON *json_next_member(const TSQ_JSON *object, TSQ_HashIter *iter, const char **key)
{
    const auto *members = json_value<JsonMembers>(object);
    void *member = nullptr;
    return members && TSQ_HashGetNextItem(*members, iter, key, &member) ? static_cast<TSQ_JSON *>(member) : nullptr;
}

bool TSQ_JSONObjectGetNextKey(const TSQ_JSON *json, TSQ_HashIter *iter, const char **key)
{
    const auto *members = json_value<JsonMembers>(json);
    return members && TSQ_HashGetNextKey(*members, iter, key);
}

bool TSQ_JSONArraySetItem(TSQ_JSON *json, uint32_t index, TSQ_JSON *item)
{
    if (index >= TSQ_JSONArrayGetLength(json) || !can_adopt(json, item))
        return false;

    if (item)
        item->parent = json;
    destroy_subtree(std::exchange(std::get<JsonItems>(json->value)[index], item));
    return true;
}

bool TSQ_JSONObjectSetItem(TSQ_JSON *json, const char *key, TSQ_JSON *item)
{
    if (!json_value<JsonMembers>(json) || !can_adopt(json, item))
        return false;

    json_replace_member(json, key, item);
    return true;
}
