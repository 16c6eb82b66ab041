#include "host/vusb/microphone.h"

#include "core/log.h"
#include "core/status.h"
#include "host/vusb/model.h"
#include "tesqua/time.h"

namespace {

constexpr uint32_t QUEUE_FRAMES = 20;
constexpr uint32_t FRAMES_TO_START = 10;
constexpr int32_t FRAME_WAIT_MS = 100;
constexpr int DELIVERY_RETRIES = 5;
constexpr MicrophoneFrame SILENCE{};

// False when no frame came.
bool deliver_next(VirtualMicrophone &microphone, bool newest)
{
    void *frame = nullptr;
    const auto take = newest ? TSQ_QueueGetLastOutputBuffer : TSQ_QueueGetOutputBuffer;
    if (!take(microphone.frames, FRAME_WAIT_MS, &frame, nullptr))
        return false;

    auto submit = [&] {
        return VirtualMicrophoneDeviceSubmitFrame(microphone.device, *static_cast<const MicrophoneFrame *>(frame));
    };
    for (int retry = 0; submit() == VusbStatus::NothingPending && retry < DELIVERY_RETRIES; retry++)
        TSQ_Sleep(1);
    TSQ_QueueReleaseOutputBuffer(microphone.frames);
    return true;
}

// The computer's requests for sound set the pace.
void vmicrophone_feed_thread(VirtualMicrophone &microphone)
{
    for (; microphone.running; TSQ_Sleep(1)) {
        const MicrophoneDelivery delivery = microphone.delivery;
        const bool buffering = delivery == MicrophoneDelivery::Buffering;
        const bool overflow = delivery == MicrophoneDelivery::Overflow;

        const bool delivered = !buffering && deliver_next(microphone, overflow);
        if (!buffering && (overflow || !delivered))
            microphone.delivery = MicrophoneDelivery::Buffering;
        if (!delivered)
            VirtualMicrophoneDeviceSubmitFrame(microphone.device, SILENCE);
    }
}

// What is left over of a frame is dropped.
void queue_samples(VirtualMicrophone &microphone, std::span<const int16_t> samples)
{
    for (; samples.size() >= SILENCE.size(); samples = samples.subspan(SILENCE.size())) {
        if (microphone.delivery == MicrophoneDelivery::Overflow)
            return;
        if (!queue_push_bytes(microphone.frames, samples.data(), sizeof(MicrophoneFrame)))
            microphone.delivery = MicrophoneDelivery::Overflow;
    }

    MicrophoneDelivery buffering = MicrophoneDelivery::Buffering;
    if (TSQ_QueueGetLength(microphone.frames) >= FRAMES_TO_START)
        microphone.delivery.compare_exchange_strong(buffering, MicrophoneDelivery::Playing);
}

bool open_persisted(VusbDevice &device)
{
    const std::optional<uint32_t> port = vusb_get_persistent_device_index();
    if (!port)
        return false;

    const VusbStatus status = VirtualMicrophoneDeviceOpenByPortNumber(device, *port);
    if (!vusb_succeeded(status))
        log_failure("VirtualMicrophoneDeviceOpenByPortNumber", vusb_code(status));
    return vusb_succeeded(status);
}

} // namespace

std::unique_ptr<VirtualMicrophone> vmicrophone_init(bool persistent)
{
    auto microphone = std::make_unique<VirtualMicrophone>();
    if (int32_t result = audio_decode_init(microphone->decoder, 1)) {
        log_failure("audio_decode_init", result);
        return nullptr;
    }

    if (!persistent)
        vmicrophone_destroy_persistent();
    if (!open_persisted(microphone->device)) {
        const VusbStatus status = VirtualMicrophoneDeviceCreate(microphone->device, persistent);
        if (!vusb_succeeded(status)) {
            log_failure("VirtualMicrophoneDeviceCreate", vusb_code(status));
            return nullptr;
        }
    }

    microphone->frames = queue_create<MicrophoneFrame>(QUEUE_FRAMES);
    microphone->feed_thread = Thread{[&self = *microphone] { vmicrophone_feed_thread(self); }};
    return microphone;
}

void vmicrophone_destroy(std::unique_ptr<VirtualMicrophone> &microphone, bool keep)
{
    microphone.reset();
    if (!keep)
        vmicrophone_destroy_persistent();
}

void vmicrophone_destroy_persistent()
{
    for (uint32_t pass = 0; pass < VUSB_PORTS; pass++) {
        VusbDevice device;
        if (!open_persisted(device))
            return;
        if (VusbStatus status = vusb_model_destroy(device); !vusb_succeeded(status))
            log_failure("VirtualMicrophoneDeviceDestroy", vusb_code(status));
    }
}

std::optional<uint32_t> vusb_get_persistent_device_index()
{
    VusbPersistedSlots slots;
    if (VusbStatus status = VirtualUsbDevicePersistedSlotsRetrieve(slots); !vusb_succeeded(status))
        log_failure("VirtualUsbDevicePersistedSlotsRetrieve", vusb_code(status));

    const auto found = std::ranges::find(slots, VusbDeviceKind::Microphone);
    if (found == slots.end())
        return std::nullopt;
    return static_cast<uint32_t>(found - slots.begin()) + 1;
}

void vmicrophone_submit(VirtualMicrophone &microphone, const MicrophonePacket &packet)
{
    std::array<int16_t, MICROPHONE_DATA_MAX / sizeof(int16_t)> samples;
    uint32_t count = 0;
    if (int32_t result = audio_decode(microphone.decoder, !packet.opus, packet.data, samples, count))
        log_failure("audio_decode", result);
    else
        queue_samples(microphone, std::span{samples}.first(count));
}
