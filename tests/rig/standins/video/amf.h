// The objects of amfrt64.dll. Their tables are filled by slot number, so that they check the product's declarations
// instead of sharing them.
#pragma once

#include "interfaces/amf.h"
#include "runtime.h"
#include "soft_decoder.h"
#include "soft_encoder.h"

#include <array>

using Slots = std::array<void *, 64>;

struct Slot {
    size_t number;
    void *function;

    template <typename Function>
    Slot(size_t number, Function *function) : number(number), function(reinterpret_cast<void *>(function))
    {
    }
};

// With the three slots that every object has, the property storage's if wanted, and a trap in all that are left.
Slots make_slots(bool property_storage, std::initializer_list<Slot> slots);

// Nothing is virtual, because the table has to come first.
struct Object {
    const Slots *table = nullptr;
    void (*destroy)(Object *) = nullptr;
    long references = 1;
    const AMFGuid *data_kind = nullptr; // Of a buffer or a surface.
    std::map<std::wstring, AMFVariant> properties;
    Counted counted;
};

long release(Object *object);

template <typename T>
using Held = Unique<T *, release>;

template <typename T>
T *make(const Slots &slots)
{
    T *object = new T;
    object->table = &slots;
    object->destroy = [](Object *self) { delete static_cast<T *>(self); };
    return object;
}

struct Context : Object {
    ~Context() { REQUIRE(terminated); }

    ID3D11Device *device = nullptr;
    bool bound = false;
    bool terminated = false;
    int components = 0;
};

struct Buffer : Object {
    std::vector<uint8_t> bytes;
};

struct Plane : Object {
    uint8_t *memory = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    int32_t rows = 0;
};

struct Surface : Object {
    ID3D11Texture2D *texture = nullptr;
    std::vector<uint8_t> memory;
    Held<Plane> planes[2];
    bool on_host = false;
};

Buffer *make_buffer(std::span<const uint8_t> bytes);
Surface *make_surface(const SoftDecoder &decoder, const PictureFormat &format);
AMF_RESULT CreateComponent(void *factory, Context *context, const wchar_t *id, Object **component);

inline AMF_RESULT amf_fault(const std::string &call = __builtin_FUNCTION())
{
    return static_cast<AMF_RESULT>(fault(AMF_FAIL, call).value_or(AMF_OK));
}
