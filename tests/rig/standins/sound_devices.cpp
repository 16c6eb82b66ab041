#include "sound_devices.h"

#include "hook.h"

namespace {

decltype(&CoCreateInstance) real_create_instance;
void (*first_enumerator_hook)(IMMDeviceEnumerator *);

HRESULT WINAPI create_instance(REFCLSID type, IUnknown *outer, DWORD context, REFIID id, void **object)
{
    const HRESULT result = real_create_instance(type, outer, context, id, object);
    if (SUCCEEDED(result) && id == __uuidof(IMMDeviceEnumerator))
        once([&] { first_enumerator_hook(static_cast<IMMDeviceEnumerator *>(*object)); });
    return result;
}

} // namespace

void on_first_device_enumerator(void (*hook)(IMMDeviceEnumerator *enumerator))
{
    first_enumerator_hook = hook;
    real_create_instance = hook_export(L"ole32.dll", "CoCreateInstance", create_instance);
}
