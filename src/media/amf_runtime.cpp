#include "media/amf_runtime.h"

#include "core/log.h"
#include "core/status.h"
#include "tesqua/time.h"

namespace {

constexpr int OUTPUT_POLLS = 2000; // 1 ms apart.

int32_t get_factory(AmfRuntime &runtime, const AmfOpenErrors &errors, const char *caller)
{
    AMFQueryVersionFunc *query_version = nullptr;
    if (!resolve(runtime.module, "AMFQueryVersion", query_version)) {
        log_failure("GetProcAddress", 0, caller);
        return errors.absent;
    }

    uint64_t version = 0;
    if (!amf_succeeded(query_version(&version), "AMFQueryVersion", caller))
        return errors.unusable;

    AMFInitFunc *init = nullptr;
    if (!resolve(runtime.module, "AMFInit", init)) {
        log_failure("GetProcAddress", 0, caller);
        return errors.unusable;
    }
    return amf_succeeded(init(version, &runtime.factory), "AMFInit", caller) ? MORVEK_OK : errors.unusable;
}

} // namespace

bool amf_succeeded(AMF_RESULT result, const char *call, const char *function, int line)
{
    if (result != AMF_OK)
        log_failure(call, result, function, line);
    return result == AMF_OK;
}

void amf_close_context(AMFContext *context)
{
    context->table->Terminate(context);
    amf_release(context);
}

void amf_close_component(AMFComponent *component)
{
    component->table->Flush(component);
    component->table->Terminate(component);
    amf_release(component);
}

int32_t amf_open(AmfRuntime &runtime, void *device, const AmfOpenErrors &errors, const char *caller)
{
    runtime.module.reset(LoadLibraryW(L"amfrt64.dll"));
    if (!runtime.module)
        return errors.absent;
    if (const int32_t status = get_factory(runtime, errors, caller))
        return status;

    if (!amf_succeeded(runtime.factory->table->CreateContext(runtime.factory, runtime.context.put()),
                       "AMFFactory_CreateContext", caller))
        return errors.context;
    if (!amf_succeeded(runtime.context->table->InitDX11(runtime.context, device, AMF_DX11_0),
                       device ? "AMFContext_Init" : "AMFContext_InitDX11", caller))
        return errors.device;
    return MORVEK_OK;
}

AmfCaps amf_get_caps(AmfRuntime &runtime, const wchar_t *component_name)
{
    AMFFactory *factory = runtime.factory;
    AmfPtr<AMFComponent> component;
    AmfPtr<AMFCaps> caps;
    AmfPtr<AMFIOCaps> input;
    if (!amf_succeeded(factory->table->CreateComponent(factory, runtime.context, component_name, component.put()),
                       "AMFFactory_CreateComponent") ||
        !amf_succeeded(component->table->GetCaps(component, caps.put()), "AMFComponent_GetCaps") ||
        !amf_succeeded(caps->table->GetInputCaps(caps, input.put()), "AMFCaps_GetInputCaps"))
        return {};

    AMFSize smallest{};
    AMFSize largest{};
    input->table->GetWidthRange(input, &smallest.width, &largest.width);
    input->table->GetHeightRange(input, &smallest.height, &largest.height);
    return {
        .supported = caps->table->GetAccelerationType(caps) == AMF_ACCEL_HARDWARE,
        .max_width = static_cast<uint32_t>(largest.width),
        .max_height = static_cast<uint32_t>(largest.height),
    };
}

AMF_RESULT amf_poll_output(AMFComponent *component, AmfPtr<AMFData> &data)
{
    for (int poll = 0; poll < OUTPUT_POLLS; poll++) {
        const AMF_RESULT result = component->table->QueryOutput(component, data.put());
        if (result != AMF_OK && result != AMF_REPEAT)
            return result;
        if (data)
            break;
        TSQ_Sleep(1);
    }
    return AMF_OK;
}
