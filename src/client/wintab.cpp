// Opening a Wintab context, and taking the tablet's controls over.

#include "client/wintab_context.h"

#include <algorithm>

namespace {

constexpr char LOG_TAG[] = "Wacom";
constexpr UINT EXTENSIONS[] = {WTX_TOUCHSTRIP, WTX_TOUCHRING, WTX_EXPKEYS2};
constexpr UINT CATEGORY_SIZE = 100;
constexpr BYTE TABLETS_MAX = 16;

bool failed_once;

bool load_library(WintabContext &context)
{
    context.library = load_system_library(L"Wintab32.dll");
    const HMODULE library = context.library;
    WintabApi &api = context.api;
    return library && resolve(library, "WTInfoA", api.WTInfoA) && resolve(library, "WTOpenA", api.WTOpenA) &&
           resolve(library, "WTClose", api.WTClose) && resolve(library, "WTPacket", api.WTPacket) &&
           resolve(library, "WTExtGet", api.WTExtGet) && resolve(library, "WTExtSet", api.WTExtSet) &&
           resolve(library, "WTOverlap", api.WTOverlap) && api.WTInfoA(0, 0, nullptr);
}

DWORD extension_masks(const WintabContext &context)
{
    DWORD masks = 0;
    UINT tag = 0;
    for (UINT i = 0; i < CATEGORY_SIZE && wintab_info(context, WTI_EXTENSIONS + i, EXT_TAG, tag); i++)
        if (DWORD mask = 0;
            std::ranges::count(EXTENSIONS, tag) && wintab_info(context, WTI_EXTENSIONS + i, EXT_MASK, mask))
            masks |= mask;
    return masks;
}

LONG axis_maximum(const WintabContext &context, UINT index)
{
    AXIS axis{};
    wintab_info(context, WTI_DEVICES, index, axis);
    return axis.axMax;
}

bool open_context(WintabContext &context, HWND window)
{
    LOGCONTEXTA settings{};
    if (!context.api.WTInfoA(WTI_DEFSYSCTX, 0, &settings))
        return false;

    settings.lcPktData = PK_ALL | extension_masks(context);
    settings.lcOptions = CXO_SYSTEM | CXO_MESSAGES;
    settings.lcOutExtY = -settings.lcOutExtY; // Puts the origin at the top.

    // The pen leaves the system's pointer messages here.
    context.window = GetAncestor(window, GA_ROOT);
    SendMessageW(context.window, WM_POINTERLEAVE, 0, 0);
    context.handle = context.api.WTOpenA(context.window, &settings, TRUE);

    context.z_max = axis_maximum(context, DVC_Z);
    context.pressure_max = axis_maximum(context, DVC_NPRESSURE);
    return context.handle != nullptr;
}

// An index is one byte, which bounds any count.
BYTE count_of(const WintabContext &context, UINT extension, BYTE tablet, BYTE control, WORD property_id)
{
    EXTPROPERTY property{.tabletIndex = tablet, .controlIndex = control, .propertyID = property_id, .dataSize = 4};
    if (!context.api.WTExtGet(context.handle, extension, &property))
        return 0;
    return static_cast<BYTE>(std::min<DWORD>(property.data, UINT8_MAX));
}

void override_extension(const WintabContext &context, UINT extension, BYTE tablet)
{
    const BYTE controls = count_of(context, extension, tablet, 0, TABLET_PROPERTY_CONTROLCOUNT);
    for (BYTE control = 0; control < controls; control++) {
        const BYTE functions = count_of(context, extension, tablet, control, TABLET_PROPERTY_FUNCCOUNT);
        for (BYTE function = 0; function < functions; function++) {
            EXTPROPERTY property{.tabletIndex = tablet,
                                 .controlIndex = control,
                                 .functionIndex = function,
                                 .propertyID = TABLET_PROPERTY_OVERRIDE,
                                 .dataSize = 1,
                                 .data = context.overrides};
            context.api.WTExtSet(context.handle, extension, &property);
        }
    }
}

void apply_overrides(WintabContext &context, bool overrides)
{
    context.overrides = overrides;
    for (BYTE tablet = 0; tablet < TABLETS_MAX; tablet++)
        if (context.api.WTInfoA(WTI_DDCTXS + tablet, 0, nullptr))
            for (UINT extension : EXTENSIONS)
                override_extension(context, extension, tablet);
}

} // namespace

void WintabDeleter::operator()(WintabContext *context) const
{
    if (context->handle)
        context->api.WTClose(context->handle);
    delete context;
}

Wintab wintab_load(HWND window, bool overrides)
{
    // Set from the start, since opening sends the window messages that lead back here.
    if (std::exchange(failed_once, true))
        return nullptr;

    Wintab context{new WintabContext};
    if (!load_library(*context) || !open_context(*context, window)) {
        TSQ_Log(LOG_TAG, "Wintab context failed to initialize");
        return nullptr;
    }

    apply_overrides(*context, overrides);
    failed_once = false;
    TSQ_Log(LOG_TAG, "Wintab context successfully created");
    return context;
}

void wintab_set_overrides(WintabContext &context, bool overrides)
{
    if (overrides != context.overrides)
        apply_overrides(context, overrides);
}
