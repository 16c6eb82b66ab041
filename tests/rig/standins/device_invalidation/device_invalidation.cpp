// A capture device that the system invalidates, as it does when the device's format is changed or a headset is plugged
// in again: after RIG_INVALIDATE_AFTER packets, the capture client that gave the last of them answers every read with
// AUDCLNT_E_DEVICE_INVALIDATED, and only a client activated afresh on a capture device gives sound. That is printed
// on standard error as "capture: invalidated".
//
// The system may make the new client at the old one's address, so what marks the old one is that no capture client
// was activated since.

#include "hook.h"
#include "sound_devices.h"
#include "tesqua/win32.h"

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// Positions in IMMDevice's and IAudioCaptureClient's method tables.
constexpr size_t ACTIVATE = 3;
constexpr size_t GET_BUFFER = 3;
constexpr size_t GET_NEXT_PACKET_SIZE = 5;

long packets_left;
std::atomic<void *> invalidated;

HRESULT(STDMETHODCALLTYPE *real_activate)(IMMDevice *, REFIID, DWORD, PROPVARIANT *, void **);
HRESULT(STDMETHODCALLTYPE *real_get_buffer)(IAudioCaptureClient *, BYTE **, UINT32 *, DWORD *, UINT64 *, UINT64 *);
HRESULT(STDMETHODCALLTYPE *real_next_packet_size)(IAudioCaptureClient *, UINT32 *);

HRESULT STDMETHODCALLTYPE activate(IMMDevice *self, REFIID id, DWORD context, PROPVARIANT *parameters, void **object)
{
    ComPtr<IMMEndpoint> endpoint;
    EDataFlow flow = eRender;
    if (id == __uuidof(IAudioClient) && SUCCEEDED(self->QueryInterface(COM_OUT(endpoint))) &&
        SUCCEEDED(endpoint->GetDataFlow(&flow)) && flow == eCapture)
        invalidated = nullptr;
    return real_activate(self, id, context, parameters, object);
}

HRESULT STDMETHODCALLTYPE get_buffer(IAudioCaptureClient *self, BYTE **data, UINT32 *frames, DWORD *flags,
                                     UINT64 *position, UINT64 *counter)
{
    if (invalidated == self)
        return AUDCLNT_E_DEVICE_INVALIDATED;
    const HRESULT result = real_get_buffer(self, data, frames, flags, position, counter);
    if (result == S_OK && --packets_left == 0) {
        invalidated = self;
        fputs("capture: invalidated\n", stderr);
        fflush(stderr);
    }
    return result;
}

HRESULT STDMETHODCALLTYPE next_packet_size(IAudioCaptureClient *self, UINT32 *frames)
{
    return invalidated == self ? AUDCLNT_E_DEVICE_INVALIDATED : real_next_packet_size(self, frames);
}

void hook_capture(IMMDeviceEnumerator *enumerator)
{
    ComPtr<IMMDevice> device;
    const ComPtr<IAudioCaptureClient> capture = make_capture_client(enumerator, eCapture, device);
    real_activate = hook_method(device.get(), ACTIVATE, activate);
    real_get_buffer = hook_method(capture.get(), GET_BUFFER, get_buffer);
    real_next_packet_size = hook_method(capture.get(), GET_NEXT_PACKET_SIZE, next_packet_size);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        const char *after = getenv("RIG_INVALIDATE_AFTER");
        packets_left = after ? atol(after) : 0;
        on_first_device_enumerator(hook_capture);
    }
    return TRUE;
}
