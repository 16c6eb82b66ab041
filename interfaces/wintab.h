// The part of Wintab 1.4, the tablet vendors' interface in Wintab32.dll, that the client uses.
#pragma once

#include <windows.h>

DECLARE_HANDLE(HCTX);

// Window messages. The first parameter of a packet's message is its serial number, the second its context.
constexpr UINT WT_PACKET = 0x7FF0;
constexpr UINT WT_PROXIMITY = 0x7FF5;
constexpr UINT WT_INFOCHANGE = 0x7FF6;
constexpr UINT WT_PACKETEXT = 0x7FF8;

// Categories of WTInfoA, each with its indexes. From 100 on, the number of a device, cursor or extension is added.
constexpr UINT WTI_DEFSYSCTX = 4;
constexpr UINT WTI_DEVICES = 100, DVC_Z = 14, DVC_NPRESSURE = 15;
constexpr UINT WTI_CURSORS = 200, CSR_BUTTONS = 4, CSR_SYSBTNMAP = 8;
constexpr UINT WTI_EXTENSIONS = 300, EXT_TAG = 2, EXT_MASK = 3;
constexpr UINT WTI_DDCTXS = 400;

constexpr UINT WTX_TOUCHSTRIP = 6;
constexpr UINT WTX_TOUCHRING = 7;
constexpr UINT WTX_EXPKEYS2 = 8;

constexpr UINT CXO_SYSTEM = 0x1;
constexpr UINT CXO_MESSAGES = 0x4;

constexpr UINT TPS_INVERT = 0x10;

// Entries of a cursor's system button map, which has one for each of 32 buttons.
constexpr size_t WINTAB_BUTTONS = 32;
constexpr BYTE SBN_LCLICK = 1;
constexpr BYTE SBN_LDBLCLICK = 2;
constexpr BYTE SBN_RCLICK = 4;
constexpr BYTE SBN_RDBLCLICK = 5;

constexpr WORD TABLET_PROPERTY_CONTROLCOUNT = 0;
constexpr WORD TABLET_PROPERTY_FUNCCOUNT = 1;
constexpr WORD TABLET_PROPERTY_OVERRIDE = 5;

struct AXIS {
    LONG axMin;
    LONG axMax;
    UINT axUnits;
    DWORD axResolution;
};

struct LOGCONTEXTA {
    char lcName[40];
    UINT lcOptions, lcStatus, lcLocks, lcMsgBase, lcDevice, lcPktRate;
    DWORD lcPktData, lcPktMode, lcMoveMask, lcBtnDnMask, lcBtnUpMask;
    LONG lcInOrgX, lcInOrgY, lcInOrgZ, lcInExtX, lcInExtY, lcInExtZ;
    LONG lcOutOrgX, lcOutOrgY, lcOutOrgZ, lcOutExtX, lcOutExtY, lcOutExtZ;
    DWORD lcSensX, lcSensY, lcSensZ;
    BOOL lcSysMode;
    int lcSysOrgX, lcSysOrgY, lcSysExtX, lcSysExtY;
    DWORD lcSysSensX, lcSysSensY;
};
static_assert(sizeof(LOGCONTEXTA) == 172);

// A packet has the fields that its context's lcPktData names: here, all of the standard ones.
constexpr DWORD PK_ALL = 0x3FFF;

struct PACKET {
    HCTX pkContext;
    UINT pkStatus;
    DWORD pkTime, pkChanged;
    UINT pkSerialNumber, pkCursor;
    DWORD pkButtons;
    LONG pkX, pkY, pkZ;
    UINT pkNormalPressure, pkTangentPressure;
    struct {
        int orAzimuth, orAltitude, orTwist; // Tenths of a degree.
    } pkOrientation;
    struct {
        int roPitch, roRoll, roYaw;
    } pkRotation;
};
static_assert(sizeof(PACKET) == 80);

struct EXPKEYSDATA {
    BYTE nTablet, nControl, nLocation, nReserved;
    DWORD nState;
};

struct SLIDERDATA {
    BYTE nTablet, nControl, nMode, nReserved;
    DWORD nPosition;
};

// Of a context that has asked for all three extensions.
struct PACKETEXT {
    struct {
        HCTX nContext;
        UINT nStatus;
        DWORD nTime;
        UINT nSerialNumber;
    } pkBase;
    EXPKEYSDATA pkExpKeys;
    SLIDERDATA pkTouchStrip;
    SLIDERDATA pkTouchRing;
};
static_assert(sizeof(PACKETEXT) == 48);

// With room for a value of up to four bytes.
struct EXTPROPERTY {
    BYTE version, tabletIndex, controlIndex, functionIndex;
    WORD propertyID, reserved;
    DWORD dataSize;
    DWORD data;
};

struct WintabApi {
    UINT(WINAPI *WTInfoA)(UINT category, UINT index, void *output); // Gives the size; `output` may be null.
    HCTX(WINAPI *WTOpenA)(HWND window, LOGCONTEXTA *context, BOOL enable);
    BOOL(WINAPI *WTClose)(HCTX context);
    BOOL(WINAPI *WTPacket)(HCTX context, UINT serial, void *packet);
    BOOL(WINAPI *WTExtGet)(HCTX context, UINT extension, void *property);
    BOOL(WINAPI *WTExtSet)(HCTX context, UINT extension, void *property);
    BOOL(WINAPI *WTOverlap)(HCTX context, BOOL to_top);
};
