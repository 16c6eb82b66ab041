// morvekudeaudio.sys, a filter above the children of the virtual USB host controller's bus. The USB audio class driver
// gives up on a device whose bus cannot tell the frame number, and the emulated controller cannot.

#include "drivers/usb-audio-filter/bus_interface.h"
#include "drivers/usb-audio-filter/events.h"

namespace {

void stop_tracing(PDRIVER_OBJECT driver_object)
{
    events.close();
    WPP_CLEANUP(driver_object);
}

void uaf_driver_cleanup(WDFOBJECT driver)
{
    PDRIVER_OBJECT driver_object = WdfDriverWdmGetDriverObject(static_cast<WDFDRIVER>(driver));
    events.write(EVENT_DRIVER_UNLOADED, driver_object);
    stop_tracing(driver_object);
}

NTSTATUS create_driver(PDRIVER_OBJECT driver_object, UNICODE_STRING *registry_path)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.EvtCleanupCallback = uaf_driver_cleanup;
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, DMF_BusFilter_DeviceAdd);
    return WdfDriverCreate(driver_object, registry_path, &attributes, &config, WDF_NO_HANDLE);
}

NTSTATUS start_bus_filter(PDRIVER_OBJECT driver_object)
{
    DMF_BusFilter_CONFIG config;
    DMF_BusFilter_CONFIG_INIT(&config, driver_object);
    config.DeviceType = FILE_DEVICE_BUS_EXTENDER;
    config.EvtDeviceAdd = EvtChildDeviceAdded;
    config.EvtDeviceQueryInterface = uaf_query_interface;
    return DMF_BusFilter_Initialize(&config);
}

} // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver_object, UNICODE_STRING *registry_path)
{
    WPP_INIT_TRACING(driver_object, registry_path);
    events.open(EVENT_PROVIDER_ID);

    const wchar_t *call = L"WdfDriverCreate";
    NTSTATUS status = create_driver(driver_object, registry_path);
    if (NT_SUCCESS(status)) {
        call = L"DMF_BusFilter_Initialize";
        status = start_bus_filter(driver_object);
    }

    if (NT_SUCCESS(status)) {
        events.write(EVENT_DRIVER_LOADED, driver_object, status);
    } else {
        events.write(EVENT_FAILED_WITH_NTSTATUS, __func__, call, status);
        stop_tracing(driver_object);
    }
    return status;
}
