// amfrt64.dll: the factory, the context and the data. See runtime.h for its variables; the name of a property is a
// fault too, and refuses it.

#include "amf.h"

namespace {

constexpr uint64_t VERSION = 1ull << 48 | 4ull << 32 | 29ull << 16;
constexpr uint32_t PITCH_ALIGNMENT = 256;

void trap()
{
    contract_broken("a slot that the AMF stand-in does not have");
}

long acquire(Object *object)
{
    return ++object->references;
}

AMF_RESULT QueryInterface(Object *object, const AMFGuid *id, Object **result)
{
    const bool known =
        *id == AMFInterface::IID || (object->data_kind && (*id == AMFData::IID || *id == *object->data_kind));
    if (!known || amf_fault())
        return AMF_NO_INTERFACE;
    acquire(*result = object);
    return AMF_OK;
}

// A size or a rate is reported as its two halves.
AMF_RESULT SetProperty(Object *object, const wchar_t *wide_name, AMFVariant value)
{
    const std::string name(wide_name, wide_name + wcslen(wide_name));
    if (const AMF_RESULT result = amf_fault(name))
        return result;

    if (value.type == AMF_VARIANT_SIZE || value.type == AMF_VARIANT_RATE)
        report("encoder", {{name + ".0", value.size.width}, {name + ".1", value.size.height}});
    else if (value.type == AMF_VARIANT_INTERFACE)
        acquire(reinterpret_cast<Object *>(value.object));
    else
        report("encoder", {{name, value.type == AMF_VARIANT_BOOL ? value.boolean : value.integer}});
    object->properties[wide_name] = value;
    return AMF_OK;
}

AMF_RESULT GetProperty(Object *object, const wchar_t *name, AMFVariant *value)
{
    if (!object->properties.contains(name))
        return AMF_NOT_FOUND;
    *value = object->properties[name];
    return amf_fault();
}

AMF_RESULT Convert(Surface *surface, AMF_MEMORY_TYPE type)
{
    surface->on_host = type == AMF_MEMORY_HOST;
    return amf_fault();
}

Plane *GetPlane(Surface *surface, AMF_PLANE_TYPE type)
{
    REQUIRE(surface->on_host && (type == AMF_PLANE_Y || type == AMF_PLANE_UV));
    return surface->planes[type == AMF_PLANE_UV];
}

const Slots BUFFER = make_slots(true, {
                                          {24, +[](Buffer *buffer) { return buffer->bytes.size(); }},
                                          {25, +[](Buffer *buffer) { return buffer->bytes.data(); }},
                                      });

const Slots PLANE = make_slots(false, {
                                          {4, +[](Plane *plane) { return plane->memory; }},
                                          {8, +[](Plane *plane) { return plane->width; }},
                                          {9, +[](Plane *plane) { return plane->height; }},
                                          {10, +[](Plane *plane) { return plane->pitch; }},
                                          {11, +[](Plane *plane) { return plane->rows; }},
                                      });

const Slots SURFACE = make_slots(true, {{15, Convert}, {26, GetPlane}});

Surface *make_empty_surface()
{
    auto *surface = make<Surface>(SURFACE);
    surface->data_kind = &AMFSurface::IID;
    return surface;
}

AMF_RESULT Terminate(Context *context)
{
    REQUIRE(context->components == 0);
    context->terminated = true;
    return AMF_OK;
}

AMF_RESULT InitDX11(Context *context, ID3D11Device *device, int version)
{
    REQUIRE(version == 110 && !context->bound);
    context->device = device;
    context->bound = true;
    return amf_fault();
}

AMF_RESULT AllocBuffer(Context *, AMF_MEMORY_TYPE type, size_t size, Buffer **buffer)
{
    REQUIRE(type == AMF_MEMORY_HOST && size > 0);
    if (const AMF_RESULT result = amf_fault())
        return result;
    *buffer = make_buffer(std::vector<uint8_t>(size));
    return AMF_OK;
}

AMF_RESULT CreateSurfaceFromDX11Native(Context *context, ID3D11Texture2D *texture, Surface **surface, void *observer)
{
    REQUIRE(context->device && !observer);
    if (const AMF_RESULT result = amf_fault())
        return result;
    *surface = make_empty_surface();
    (*surface)->texture = texture;
    return AMF_OK;
}

const Slots CONTEXT =
    make_slots(true, {{13, Terminate}, {18, InitDX11}, {43, AllocBuffer}, {49, CreateSurfaceFromDX11Native}});

AMF_RESULT CreateContext(void *, Context **context)
{
    if (const AMF_RESULT result = amf_fault())
        return result;
    *context = make<Context>(CONTEXT);
    return AMF_OK;
}

const Slots FACTORY = make_slots(false, {{0, CreateContext}, {1, CreateComponent}, {2, trap}});

} // namespace

long release(Object *object)
{
    if (--object->references > 0)
        return object->references;
    for (const auto &[name, value] : object->properties) {
        if (value.type == AMF_VARIANT_INTERFACE)
            release(reinterpret_cast<Object *>(value.object));
    }
    object->destroy(object);
    return 0;
}

Slots make_slots(bool property_storage, std::initializer_list<Slot> slots)
{
    Slots table;
    table.fill(Slot{0, trap}.function);
    const auto set = [&](std::initializer_list<Slot> more) {
        for (const Slot &slot : more)
            table[slot.number] = slot.function;
    };
    set({{0, acquire}, {1, release}, {2, QueryInterface}});
    if (property_storage)
        set({{3, SetProperty}, {4, GetProperty}});
    set(slots);
    return table;
}

Buffer *make_buffer(std::span<const uint8_t> bytes)
{
    auto *buffer = make<Buffer>(BUFFER);
    buffer->data_kind = &AMFBuffer::IID;
    buffer->bytes.assign(bytes.begin(), bytes.end());
    return buffer;
}

Surface *make_surface(const SoftDecoder &decoder, const PictureFormat &format)
{
    const uint32_t pitch = (format.coded_width * format.sample_size() + PITCH_ALIGNMENT - 1) & -PITCH_ALIGNMENT;
    Surface *surface = make_empty_surface();
    surface->properties[L"ColorRange"] = {.type = AMF_VARIANT_INT64, .integer = format.full_range ? 2 : 1};
    surface->memory.resize(size_t{pitch} * format.rows_of_all_planes());
    decoder.write_planes(surface->memory.data(), pitch);

    for (const int chroma : {0, 1}) {
        auto *plane = make<Plane>(PLANE);
        plane->memory = &surface->memory[size_t{pitch} * format.coded_height * chroma];
        plane->width = format.width >> chroma;
        plane->height = format.height >> chroma;
        plane->pitch = pitch;
        plane->rows = format.coded_height >> chroma;
        surface->planes[chroma].reset(plane);
    }
    return surface;
}

EXPORT AMF_RESULT AMFQueryVersion(uint64_t *version)
{
    *version = VERSION;
    return amf_fault();
}

EXPORT AMF_RESULT AMFInit(uint64_t version, const void **result)
{
    static const Slots *const factory = &FACTORY;
    REQUIRE(version == VERSION);
    *result = &factory;
    return amf_fault();
}
