#include "media/audio_capture/process_activation.h"

#include "core/log.h"
#include "interfaces/audio_activation.h"
#include "tesqua/com_object.h"
#include "tesqua/thread.h"

#include <mmdeviceapi.h>

namespace {

constexpr int32_t ACTIVATION_TIMEOUT_MS = 1000;

// Called on a thread of the system, which may hold it for longer than we wait. The system insists that it be agile.
struct AudioActivationHandler final : ComObject<IActivateAudioInterfaceCompletionHandler> {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void **object) override
    {
        if (!object)
            return E_INVALIDARG;
        return ComObject::QueryInterface(id == __uuidof(IAgileObject) ? __uuidof(IUnknown) : id, object);
    }

    HRESULT STDMETHODCALLTYPE ActivateCompleted(IActivateAudioInterfaceAsyncOperation *operation) override
    {
        if (!operation)
            return E_INVALIDARG;
        completed.signal();
        return S_OK;
    }

    Waitable completed;
};

} // namespace

HRESULT audio_capture_init(HMODULE mmdevapi, uint32_t excluded_process, ComPtr<IAudioClient> &client)
{
    decltype(&ActivateAudioInterfaceAsync) activate = nullptr;
    if (!resolve(mmdevapi, "ActivateAudioInterfaceAsync", activate))
        return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);

    AUDIOCLIENT_ACTIVATION_PARAMS params{AUDIOCLIENT_ACTIVATION_TYPE_PROCESS_LOOPBACK, excluded_process,
                                         PROCESS_LOOPBACK_MODE_EXCLUDE_TARGET_PROCESS_TREE};
    PROPVARIANT blob{};
    blob.vt = VT_BLOB;
    blob.blob = {sizeof(params), reinterpret_cast<BYTE *>(&params)};

    const ComPtr<AudioActivationHandler> handler{new AudioActivationHandler};
    ComPtr<IActivateAudioInterfaceAsyncOperation> operation;
    HRESULT result =
        activate(VIRTUAL_AUDIO_DEVICE_PROCESS_LOOPBACK, __uuidof(IAudioClient), &blob, handler, operation.put());
    if (FAILED(result))
        return result;

    if (!handler->completed.wait(ACTIVATION_TIMEOUT_MS)) {
        app_log(LOG_INFO, "* %s[%d] %s", __func__, __LINE__, "Loopback not ready.");
        return E_PENDING;
    }

    HRESULT activation = E_FAIL;
    ComPtr<IUnknown> activated;
    result = operation->GetActivateResult(&activation, activated.put());
    if (FAILED(result))
        return result;
    return FAILED(activation) ? activation : activated.query(client);
}
