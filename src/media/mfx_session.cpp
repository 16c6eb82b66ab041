#include "media/mfx_session.h"

#include "core/log.h"

mfxStatus mfx_open(MfxSession &session, mfxIMPL via)
{
    mfxVersion oldest{};
    oldest.Major = 1;
    return MFXInit(MFX_IMPL_HARDWARE_ANY | via, &oldest, session.put());
}

void mfx_log_open_failure(mfxStatus status, const char *function, int line)
{
    log_failure_at(status == MFX_ERR_UNSUPPORTED ? LOG_DEBUG : LOG_INFO, "MFXInit", status, function, line);
}

bool mfx_accepted(mfxStatus status)
{
    return status >= MFX_ERR_NONE && status != MFX_WRN_PARTIAL_ACCELERATION;
}

mfxStatus mfx_load_hevc_decoder(mfxSession session)
{
    // Without input, the query asks only whether the codec is there.
    mfxVideoParam configurable{};
    configurable.mfx.CodecId = MFX_CODEC_HEVC;
    const mfxStatus status = MFXVideoDECODE_Query(session, nullptr, &configurable);
    return status < MFX_ERR_NONE ? status : MFX_ERR_NONE;
}
