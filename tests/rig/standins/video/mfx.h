// The session of libmfxhw64.dll.
#pragma once

#include "soft_encoder.h"

#define MFX_DEPRECATED_OFF
#include "runtime.h"
#include "soft_decoder.h"

#include <vpl/mfxvideo.h>

using Session = _mfxSession;

struct _mfxSession : Counted {
    ID3D11Device *device = nullptr;
    bool made_own_device = false;
    mfxFrameAllocator allocator{};
    mfxVideoParam video{};

    std::optional<SoftEncoder> encoder;
    mfxBitstream *bitstream = nullptr; // These two are filled at the next synchronisation.
    std::span<const uint8_t> unit;

    std::optional<SoftDecoder> decoder;
    bool asked_for_surface = false;

    mfxFrameSurface1 *locked = nullptr; // The latest surface is kept as a reference.

    mfxSyncPoint sync_point() { return reinterpret_cast<mfxSyncPoint>(this); }

    void lock(mfxFrameSurface1 *surface)
    {
        if (locked)
            locked->Data.Locked--;
        if ((locked = surface))
            locked->Data.Locked++;
    }
};

inline mfxStatus mfx_fault(const char *call = __builtin_FUNCTION())
{
    return static_cast<mfxStatus>(fault(MFX_ERR_UNKNOWN, call).value_or(MFX_ERR_NONE));
}

template <typename Extension>
Extension &extension(const mfxVideoParam &video, mfxU32 id)
{
    for (mfxExtBuffer *buffer : std::span{video.ExtParam, video.NumExtParam}) {
        if (buffer->BufferId == id && buffer->BufferSz == sizeof(Extension))
            return *reinterpret_cast<Extension *>(buffer);
    }
    contract_broken("the extension buffer %.4s is missing", reinterpret_cast<const char *>(&id));
}
