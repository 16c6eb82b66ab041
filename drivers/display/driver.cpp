// qv.dll, the virtual display driver: its entry points.

#include "drivers/display/device.h"
#include "drivers/display/events.h"

#include <utility>

namespace {

// UMDF 2 cannot give the driver object back from the framework's driver, so the one that tracing began with is kept.
PDRIVER_OBJECT traced_driver = nullptr;

void stop_tracing()
{
    WPP_CLEANUP(std::exchange(traced_driver, nullptr));
    events.close();
}

void qv_driver_cleanup(WDFOBJECT)
{
    stop_tracing();
}

} // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver_object, UNICODE_STRING *registry_path)
{
    traced_driver = driver_object;
    WPP_INIT_TRACING(driver_object, registry_path);
    events.open(EVENT_PROVIDER_ID);

    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.EvtCleanupCallback = qv_driver_cleanup;
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, qv_device_add);

    const NTSTATUS status = WdfDriverCreate(driver_object, registry_path, &attributes, &config, WDF_NO_HANDLE);
    if (!NT_SUCCESS(status)) {
        WppTracePoint(TRACE_DRIVER_CREATE, status);
        stop_tracing();
    }
    return status;
}

// What the driver host calls. The framework is bound through the import table, so nothing is left to do first.
extern "C" __declspec(dllexport) NTSTATUS FxDriverEntryUm(PDRIVER_OBJECT driver_object, UNICODE_STRING *registry_path)
{
    return DriverEntry(driver_object, registry_path);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, void *)
{
    return TRUE;
}
