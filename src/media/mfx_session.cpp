#include "media/mfx_session.h"

#include "core/log.h"
#include "media/dxgi.h"
#include "tesqua/win32.h"

namespace {

constexpr UINT VENDOR_INTEL = 0x8086;

// The dispatcher would find this out too, but only after enumerating the adapters anew for every place it searches.
bool has_intel_adapter()
{
    for (const ComPtr<IDXGIAdapter1> &adapter : dxgi_adapters()) {
        DXGI_ADAPTER_DESC desc;
        if (SUCCEEDED(adapter->GetDesc(&desc)) && desc.VendorId == VENDOR_INTEL)
            return true;
    }
    return false;
}

} // namespace

mfxStatus mfx_open(MfxSession &session, mfxIMPL via)
{
    if (!has_intel_adapter())
        return MFX_ERR_UNSUPPORTED;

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
