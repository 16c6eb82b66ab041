// The synthetic pointer functions, which Wine does not export. There is room for one pen, so that a second guest's
// fails. What is injected is printed, after a check that contact begins and ends as Windows demands.

#include "hook.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

struct Pen {
    std::atomic<bool> exists;
    bool touching;
} pen;

decltype(GetProcAddress) *real_get_proc_address;

HANDLE WINAPI create(POINTER_INPUT_TYPE type, ULONG contacts, POINTER_FEEDBACK_MODE)
{
    if (type != PT_PEN || contacts != 1)
        contract_broken("a pen has one contact");
    if (pen.exists.exchange(true)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return &pen;
}

BOOL WINAPI inject(HANDLE device, const POINTER_TYPE_INFO *info, UINT32 count)
{
    if (device != &pen || !pen.exists || count != 1 || info->type != PT_PEN)
        contract_broken("injection into something that is not the pen");

    const POINTER_PEN_INFO &sample = info->penInfo;
    POINTER_FLAGS flags = sample.pointerInfo.pointerFlags;
    bool touching = flags & POINTER_FLAG_INCONTACT;
    POINTER_FLAGS change = touching == pen.touching ? POINTER_FLAG_UPDATE
                           : touching               ? POINTER_FLAG_DOWN
                                                    : POINTER_FLAG_UP;
    if ((flags & (POINTER_FLAG_UPDATE | POINTER_FLAG_DOWN | POINTER_FLAG_UP)) != change)
        contract_broken("pointer flags 0x%X do not follow from the last ones", flags);
    pen.touching = touching;

    printf("pen %s %ld %ld pressure %u tilt %d %d\n", touching ? "touches" : "hovers",
           sample.pointerInfo.ptPixelLocation.x, sample.pointerInfo.ptPixelLocation.y, sample.pressure, sample.tiltX,
           sample.tiltY);
    fflush(stdout);
    return TRUE;
}

void WINAPI destroy(HANDLE device)
{
    if (device != &pen || pen.touching || !pen.exists.exchange(false))
        contract_broken("the pen is destroyed twice, or while it touches");
    puts("pen destroyed");
    fflush(stdout);
}

void *WINAPI get_proc_address(HMODULE module, const char *name)
{
    if (module == GetModuleHandleW(L"user32.dll") && !IS_INTRESOURCE(name)) {
        if (strcmp(name, "CreateSyntheticPointerDevice") == 0)
            return reinterpret_cast<void *>(create);
        if (strcmp(name, "InjectSyntheticPointerInput") == 0)
            return reinterpret_cast<void *>(inject);
        if (strcmp(name, "DestroySyntheticPointerDevice") == 0)
            return reinterpret_cast<void *>(destroy);
    }
    return reinterpret_cast<void *>(real_get_proc_address(module, name));
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH)
        real_get_proc_address = reinterpret_cast<decltype(GetProcAddress) *>(
            hook_export_address(L"kernel32.dll", "GetProcAddress", reinterpret_cast<void *>(get_proc_address)));
    return TRUE;
}
