// The driver frameworks' object model, in either mode. An object's handle is its address. Objects are never freed, so
// that any use of a deleted one is caught.
#pragma once

#include "interfaces/wdf.h"

#include <map>
#include <string>
#include <vector>

struct Object {
    virtual ~Object() = default;
    virtual void on_delete() {}

    std::vector<Object *> children;
    void (*cleanup)(WDFOBJECT) = nullptr;
    std::map<const WDF_OBJECT_CONTEXT_TYPE_INFO *, std::vector<char>> contexts;
    bool deleted = false;
};

struct Driver : Object {
    PDRIVER_OBJECT driver_object;
    PFN_WDF_DRIVER_DEVICE_ADD device_add;
};

extern Driver *driver; // Once it has been created.
extern int tracing;    // How often software tracing was started and not stopped.

// The kernel-mode framework's alone, which the kernel's stand-in gives the filter driver.
extern "C" PDRIVER_OBJECT WdfDriverWdmGetDriverObject(WDFDRIVER driver);

void adopt(Object *object, const WDF_OBJECT_ATTRIBUTES *attributes, Object *default_parent);
Object &live_object(WDFOBJECT handle);

template <typename Kind>
Kind &object_of(WDFOBJECT handle)
{
    return dynamic_cast<Kind &>(live_object(handle));
}

// Stores the new object's handle.
template <typename Kind, typename Handle>
Kind &make_object(Handle *handle, const WDF_OBJECT_ATTRIBUTES *attributes, Object *default_parent)
{
    auto *object = new Kind{};
    adopt(object, attributes, default_parent);
    *handle = reinterpret_cast<Handle>(object);
    return *object;
}

// Has a function of the stand-in answer with this status from now on; 0 lets it work again.
void inject_failure(const std::string &function, NTSTATUS status);
NTSTATUS injected_failure(const char *function = __builtin_FUNCTION());
