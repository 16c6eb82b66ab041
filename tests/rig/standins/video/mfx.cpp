// libmfxhw64.dll, for the real dispatcher to find. See runtime.h for its variables; the faults "minor=N", "major=N"
// and "platform=N" make it a runtime of interface 1.N or N.0, or another processor.

#include "mfx.h"

#include <algorithm>

namespace {

constexpr int MINOR_VERSION = 35;

// The dispatcher looks for a runtime only on an adapter of Intel's.
const bool disguised = SetEnvironmentVariableA("DXVK_CONFIG", "dxgi.customVendorId = 8086");

} // namespace

EXPORT mfxStatus MFXInit(mfxIMPL implementation, mfxVersion *version, Session **session)
{
    REQUIRE((implementation & -MFX_IMPL_VIA_ANY) == MFX_IMPL_VIA_D3D11 && version->Major == 1);
    if (const mfxStatus result = mfx_fault())
        return result;
    *session = new Session;
    return MFX_ERR_NONE;
}

EXPORT mfxStatus MFXClose(Session *session)
{
    REQUIRE(!session->encoder && !session->decoder);
    delete session;
    return MFX_ERR_NONE;
}

EXPORT mfxStatus MFXQueryVersion(Session *, mfxVersion *version)
{
    const std::optional<int> major = fault(0, "major");
    version->Major = static_cast<mfxU16>(major.value_or(1));
    version->Minor = static_cast<mfxU16>(major ? 0 : fault(0, "minor").value_or(MINOR_VERSION));
    return MFX_ERR_NONE;
}

EXPORT mfxStatus MFXSetPriority(Session *, mfxPriority priority)
{
    report("encoder", {{"priority", priority}});
    return MFX_ERR_NONE;
}

// As the dispatcher's source says of real runtimes, the question makes a session create a device if it has none.
EXPORT mfxStatus MFXVideoCORE_QueryPlatform(Session *session, mfxPlatform *platform)
{
    session->made_own_device = !session->device;
    platform->CodeName = static_cast<mfxU16>(fault(0, "platform").value_or(MFX_PLATFORM_TIGERLAKE));
    return MFX_ERR_NONE;
}

EXPORT mfxStatus MFXVideoCORE_SetHandle(Session *session, mfxHandleType type, mfxHDL handle)
{
    auto *device = static_cast<ID3D11Device *>(handle);
    ComPtr<ID3D10Multithread> multithread;
    REQUIRE(type == MFX_HANDLE_D3D11_DEVICE && SUCCEEDED(device->QueryInterface(COM_OUT(multithread))));
    REQUIRE(multithread->GetMultithreadProtected());
    if (session->made_own_device)
        return MFX_ERR_UNDEFINED_BEHAVIOR;
    session->device = device;
    return mfx_fault();
}

EXPORT mfxStatus MFXVideoCORE_SetFrameAllocator(Session *session, mfxFrameAllocator *allocator)
{
    REQUIRE(allocator->Alloc && allocator->Lock && allocator->Unlock && allocator->GetHDL && allocator->Free);
    session->allocator = *allocator;
    return mfx_fault();
}

EXPORT mfxStatus MFXVideoCORE_SyncOperation(Session *session, mfxSyncPoint point, mfxU32 wait)
{
    REQUIRE(point == session->sync_point() && wait == MFX_INFINITE);
    if (mfxBitstream *bitstream = std::exchange(session->bitstream, nullptr)) {
        std::ranges::copy(session->unit, bitstream->Data + bitstream->DataOffset + bitstream->DataLength);
        bitstream->DataLength += static_cast<mfxU32>(session->unit.size());
    }
    return mfx_fault();
}
