// What Intel's encoder and decoder share: a session with the runtime that the dispatcher finds.
#pragma once

// Version 1 of the interface is deprecated, but it is the one that every generation of the hardware speaks.
#define MFX_DEPRECATED_OFF
#include "tesqua/own.h"

#include <vpl/mfxvideo.h>

using MfxSession = Unique<mfxSession, MFXClose>;

// Opens a session on any adapter's hardware. `via` is MFX_IMPL_VIA_D3D11 or MFX_IMPL_VIA_ANY.
mfxStatus mfx_open(MfxSession &session, mfxIMPL via);

// Logs why mfx_open failed; as a debug line only, when the computer just has no such hardware.
void mfx_log_open_failure(mfxStatus status, const char *function = __builtin_FUNCTION(), int line = __builtin_LINE());

// Whether a query's result means that the hardware can do it, be it with corrections.
bool mfx_accepted(mfxStatus status);

// Takes the place of MFXVideoUSER_Load for the H.265 decoder. The dispatcher loads no plug-ins, so this succeeds only
// with a runtime that has the decoder built in; nothing needs unloading.
mfxStatus mfx_load_hevc_decoder(mfxSession session);

template <typename Extension>
Extension mfx_extension(mfxU32 id)
{
    Extension extension{};
    extension.Header = {id, sizeof extension};
    return extension;
}
