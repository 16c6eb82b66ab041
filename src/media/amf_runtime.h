// What AMD's encoder and decoder share: the runtime with one context, owners for its objects, and its capabilities.
#pragma once

#include "interfaces/amf.h"
#include "tesqua/win32.h"

template <typename Interface>
void amf_release(Interface *object)
{
    object->table->Release(object);
}

template <typename Interface>
using AmfPtr = Unique<Interface *, amf_release<Interface>>;

void amf_close_context(AMFContext *context);
void amf_close_component(AMFComponent *component);

// A component that does work: it is flushed and terminated before it is released.
using AmfCodec = Unique<AMFComponent *, amf_close_component>;

// Has to outlive every object made through it.
struct AmfRuntime {
    UniqueModule module;
    AMFFactory *factory = nullptr;
    Unique<AMFContext *, amf_close_context> context;
};

// The caller's status for each way in which opening fails.
struct AmfOpenErrors {
    int32_t absent;
    int32_t unusable;
    int32_t context;
    int32_t device;
};

// `device` is a Direct3D 11 device, or null for the default one. All failures but a missing library are logged.
int32_t amf_open(AmfRuntime &runtime, void *device, const AmfOpenErrors &errors,
                 const char *caller = __builtin_FUNCTION());

struct AmfCaps {
    bool supported = false; // In hardware.
    uint32_t max_width = 0;
    uint32_t max_height = 0;
};

// A failure is logged, and leaves everything zero.
AmfCaps amf_get_caps(AmfRuntime &runtime, const wchar_t *component_name);

// Logs a result other than AMF_OK for the calling line.
bool amf_succeeded(AMF_RESULT result, const char *call, const char *function = __builtin_FUNCTION(),
                   int line = __builtin_LINE());

// Waits about two seconds for the component's next output. `data` stays empty when none comes.
AMF_RESULT amf_poll_output(AMFComponent *component, AmfPtr<AMFData> &data);

template <typename From, typename To>
AMF_RESULT amf_query(const AmfPtr<From> &object, AmfPtr<To> &other)
{
    return object->table->QueryInterface(object, &To::IID, reinterpret_cast<void **>(other.put()));
}

inline AMFVariant amf_integer(int64_t value)
{
    return {.type = AMF_VARIANT_INT64, .integer = value};
}

inline AMFVariant amf_boolean(bool value)
{
    return {.type = AMF_VARIANT_BOOL, .boolean = value};
}
