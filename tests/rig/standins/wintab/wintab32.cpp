// A Wintab driver with one tablet. A test in the same process steers it through the export RigTablet (tablet.h).
// With RIG_WINTAB_DRAWS set, the pen instead presses down at half its force wherever the mouse moves.

#include "hook.h"
#include "tablet.h"

#include <cstdlib>
#include <cstring>

#define EXPORT extern "C" __declspec(dllexport)

namespace {

constexpr UINT TAGS[] = {0, WTX_TOUCHSTRIP, WTX_TOUCHRING, WTX_EXPKEYS2};
constexpr DWORD FIRST_MASK = 0x4000;
constexpr LONG SCREEN_HEIGHT = 720;

RigWintab tablet;

UINT give(void *output, const auto &value)
{
    if (output)
        std::memcpy(output, &value, sizeof value);
    return sizeof value;
}

void check(HCTX context)
{
    if (!tablet.window || context != reinterpret_cast<HCTX>(&tablet))
        contract_broken("a Wintab context that is not open");
}

} // namespace

EXPORT RigWintab *RigTablet()
{
    return &tablet;
}

EXPORT UINT WINAPI WTInfoA(UINT category, UINT index, void *output)
{
    if (category == 0)
        return tablet.working ? sizeof(LOGCONTEXTA) : 0;
    if (category == WTI_DEFSYSCTX || category == WTI_DDCTXS)
        return give(output, LOGCONTEXTA{.lcOutExtY = SCREEN_HEIGHT});
    if (category == WTI_DEVICES)
        return give(output, AXIS{.axMax = index == DVC_Z ? tablet.z_max : tablet.pressure_max});
    if (category == WTI_CURSORS)
        return index == CSR_BUTTONS ? give(output, tablet.buttons) : give(output, tablet.actions);
    if (const UINT row = category - WTI_EXTENSIONS; row < std::size(TAGS))
        return index == EXT_TAG ? give(output, TAGS[row]) : give(output, FIRST_MASK << row);
    return 0;
}

EXPORT HCTX WINAPI WTOpenA(HWND window, LOGCONTEXTA *context, BOOL enable)
{
    if (tablet.window || !enable || context->lcPktData != (PK_ALL | FIRST_MASK * 0b1110) ||
        context->lcOptions != (CXO_SYSTEM | CXO_MESSAGES) || context->lcOutExtY != -SCREEN_HEIGHT)
        contract_broken("a second Wintab context, or one with packet data 0x%lX", context->lcPktData);
    tablet.window = window;
    return reinterpret_cast<HCTX>(&tablet);
}

EXPORT BOOL WINAPI WTClose(HCTX context)
{
    check(context);
    tablet.window = nullptr;
    tablet.overridden = 0;
    return TRUE;
}

EXPORT BOOL WINAPI WTPacket(HCTX context, UINT serial, void *packet)
{
    check(context);
    return serial == RigWintab::PEN ? give(packet, tablet.pen) : give(packet, tablet.controls);
}

// Each extension has two controls with two functions.
EXPORT BOOL WINAPI WTExtGet(HCTX context, UINT, EXTPROPERTY *property)
{
    check(context);
    property->data = 2;
    return TRUE;
}

EXPORT BOOL WINAPI WTExtSet(HCTX context, UINT extension, EXTPROPERTY *property)
{
    check(context);
    if (property->propertyID != TABLET_PROPERTY_OVERRIDE || property->dataSize != 1 || property->tabletIndex != 0)
        contract_broken("setting Wintab property %u", property->propertyID);
    tablet.overridden[(extension - WTX_TOUCHSTRIP) * 4 + property->controlIndex * 2 + property->functionIndex] =
        property->data & 0xFF;
    return TRUE;
}

EXPORT BOOL WINAPI WTOverlap(HCTX context, BOOL)
{
    check(context);
    if (POINT at; getenv("RIG_WINTAB_DRAWS") && GetCursorPos(&at)) {
        tablet.pen = {.pkButtons = 1, .pkX = at.x, .pkY = at.y, .pkNormalPressure = UINT(tablet.pressure_max / 2)};
        PostMessageW(tablet.window, WT_PACKET, RigWintab::PEN, reinterpret_cast<LPARAM>(context));
    }
    return TRUE;
}
