// libmfxhw64.dll: the dispatcher refuses a library that lacks any function of version 1.0.

#include "runtime.h"

#define UNUSED(name)                                                                                                   \
    EXPORT void name()                                                                                                 \
    {                                                                                                                  \
        contract_broken("the stand-in has no " #name);                                                                 \
    }

UNUSED(MFXQueryIMPL)
UNUSED(MFXVideoCORE_GetHandle)
UNUSED(MFXVideoENCODE_GetEncodeStat)
UNUSED(MFXVideoDECODE_Reset)
UNUSED(MFXVideoDECODE_GetVideoParam)
UNUSED(MFXVideoDECODE_GetDecodeStat)
UNUSED(MFXVideoDECODE_SetSkipMode)
UNUSED(MFXVideoDECODE_GetPayload)
UNUSED(MFXVideoVPP_Query)
UNUSED(MFXVideoVPP_QueryIOSurf)
UNUSED(MFXVideoVPP_Init)
UNUSED(MFXVideoVPP_Reset)
UNUSED(MFXVideoVPP_Close)
UNUSED(MFXVideoVPP_GetVideoParam)
UNUSED(MFXVideoVPP_GetVPPStat)
UNUSED(MFXVideoVPP_RunFrameVPPAsync)
