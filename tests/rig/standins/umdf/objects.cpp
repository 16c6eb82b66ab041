#include "objects.h"

#include "hook.h"

#include <cstdio>
#include <mutex>

Driver *driver;
int tracing;

namespace {

std::recursive_mutex &tree_lock = *new std::recursive_mutex;
auto &failures = *new std::map<std::string, NTSTATUS>;
PDRIVER_OBJECT traced_driver = nullptr;

void *add_context(Object &object, const WDF_OBJECT_CONTEXT_TYPE_INFO *type)
{
    std::lock_guard lock{tree_lock};
    object.contexts[type].resize(type->ContextSize);
    return object.contexts[type].data();
}

} // namespace

Object &live_object(WDFOBJECT handle)
{
    auto *object = static_cast<Object *>(handle);
    if (!object || object->deleted)
        contract_broken("the object %p does not exist, or not any more", handle);
    return *object;
}

void adopt(Object *object, const WDF_OBJECT_ATTRIBUTES *attributes, Object *parent)
{
    if (attributes) {
        object->cleanup = attributes->EvtCleanupCallback;
        if (attributes->ContextTypeInfo)
            add_context(*object, attributes->ContextTypeInfo);
        if (attributes->ParentObject)
            parent = &live_object(attributes->ParentObject);
    }

    std::lock_guard lock{tree_lock};
    if (parent)
        parent->children.push_back(object);
}

void inject_failure(const std::string &function, NTSTATUS status)
{
    std::lock_guard lock{tree_lock};
    failures[function] = status;
}

NTSTATUS injected_failure(const char *function)
{
    std::lock_guard lock{tree_lock};
    return failures[function];
}

NTSTATUS WdfObjectCreate(WDF_OBJECT_ATTRIBUTES *attributes, WDFOBJECT *object)
{
    if (NTSTATUS status = injected_failure())
        return status;
    make_object<Object>(object, attributes, driver);
    return STATUS_SUCCESS;
}

void WdfObjectDelete(WDFOBJECT handle)
{
    Object &object = live_object(handle);
    std::unique_lock lock{tree_lock};
    const std::vector<Object *> children = object.children;
    lock.unlock();

    for (Object *child : children)
        if (!child->deleted)
            WdfObjectDelete(child);
    if (object.cleanup)
        object.cleanup(handle);
    object.on_delete();
    object.deleted = true;
}

NTSTATUS WdfObjectAllocateContext(WDFOBJECT object, WDF_OBJECT_ATTRIBUTES *attributes, void **context)
{
    if (NTSTATUS status = injected_failure())
        return status;
    *context = add_context(live_object(object), attributes->ContextTypeInfo);
    return STATUS_SUCCESS;
}

void *WdfObjectGetTypedContextWorker(WDFOBJECT handle, const WDF_OBJECT_CONTEXT_TYPE_INFO *type)
{
    std::lock_guard lock{tree_lock};
    auto &contexts = live_object(handle).contexts;
    return contexts.contains(type) ? contexts[type].data() : nullptr;
}

NTSTATUS WdfDriverCreate(PDRIVER_OBJECT driver_object, const UNICODE_STRING *, WDF_OBJECT_ATTRIBUTES *attributes,
                         WDF_DRIVER_CONFIG *config, WDFDRIVER *)
{
    if (NTSTATUS status = injected_failure())
        return status;
    make_object<Driver>(&driver, attributes, nullptr).driver_object = driver_object;
    driver->device_add = config->EvtDriverDeviceAdd;
    return STATUS_SUCCESS;
}

PDRIVER_OBJECT WdfDriverWdmGetDriverObject(WDFDRIVER handle)
{
    return object_of<Driver>(handle).driver_object;
}

extern "C" void WPP_INIT_TRACING(PDRIVER_OBJECT driver_object, const UNICODE_STRING *)
{
    traced_driver = driver_object;
    tracing++;
}

extern "C" void WPP_CLEANUP(PDRIVER_OBJECT driver_object)
{
    if (!driver_object || driver_object != traced_driver)
        contract_broken("tracing stopped for driver object %p, not for %p", static_cast<void *>(driver_object),
                        static_cast<void *>(traced_driver));
    tracing--;
}

extern "C" void WppTracePoint(USHORT id, NTSTATUS status)
{
    fprintf(stderr, "driver: trace %u %08lX\n", id, status);
    fflush(stderr);
}
