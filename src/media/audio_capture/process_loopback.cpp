// Two threads: the owner's, which follows the program's process and reads, and an init thread, which sets the stream
// up because that can take a second. They meet in `Exclusion`, under its lock, which is never held across a wait.
//
// Windows has process loopback from build 20348 on. Before that, the endpoint capture serves alone, and no process is
// followed.

#include "media/audio_capture/process_loopback.h"

#include "core/log.h"
#include "core/os.h"
#include "core/running_processes.h"
#include "core/status.h"
#include "media/audio_capture/endpoint.h"
#include "media/audio_capture/process_activation.h"
#include "media/audio_capture/stream.h"
#include "tesqua/thread.h"
#include "tesqua/time.h"

#include <atomic>
#include <memory>

namespace {

constexpr double SEARCH_INTERVAL_MS = 1000;
constexpr double BETTER_PROCESS_INTERVAL_MS = 3000;
constexpr int32_t INIT_INTERVAL_MS = 500;
constexpr uint32_t FIRST_PROCESS_LOOPBACK_BUILD = 20348;

struct Exclusion {
    Mutex lock;
    uint32_t pid = 0;
    uint32_t wanted = 0; // Counts the processes found, since an id can come again.
    uint32_t served = 0; // The count for which `stream` was made.
    std::unique_ptr<AudioStream> stream;
};

struct ProcessLoopbackCapture {
    Unique<void *, acapture_stop> endpoint;

    std::string program; // Empty when there is none to leave out.
    UniqueHandle process;
    TSQ_Time last_search = 0;
    TSQ_Time last_better_check = 0;

    UniqueModule mmdevapi;
    Exclusion exclusion;
    std::atomic<bool> stop = false;
    Waitable wake;
    Thread init_thread;
};

void log_client_failure(const char *method, HRESULT result)
{
    app_log(LOG_DEBUG, "'IAudioClient_%s' failed with error 0x%lX", method, result);
}

void log_read_failure(const char *method, HRESULT result)
{
    app_log(LOG_DEBUG, "'IAudioCaptureClient_%s' failed with 0x%lX", method, result);
}

constexpr AudioStreamLog STREAM_LOG = {
    .start_failed = log_client_failure,
    .read_failed = log_read_failure,
    .stop_failed = [](HRESULT result) { log_client_failure("Stop", result); },
};

std::unique_ptr<AudioStream> open_stream(HMODULE mmdevapi, uint32_t pid)
{
    ComPtr<IAudioClient> client;
    if (const HRESULT result = audio_capture_init(mmdevapi, pid, client); FAILED(result)) {
        log_failure("audio_capture_init", result, "aexclusive_init_thread");
        return nullptr;
    }

    auto stream = std::make_unique<AudioStream>(std::move(client), AudioSource::Loopback, STREAM_LOG);
    if (!stream->start())
        return nullptr;

    app_log(LOG_INFO, "IAudioClient initialized to ignore process!");
    return stream;
}

void renew_stream(ProcessLoopbackCapture &capture)
{
    Exclusion &exclusion = capture.exclusion;
    std::unique_lock guard{exclusion.lock};
    if (exclusion.served == exclusion.wanted)
        return;

    const uint32_t wanted = exclusion.wanted;
    const uint32_t pid = exclusion.pid;
    std::unique_ptr<AudioStream> stream = std::move(exclusion.stream);
    guard.unlock();

    stream.reset();
    stream = open_stream(capture.mmdevapi, pid);
    if (!stream)
        return;

    guard.lock();
    exclusion.stream = std::move(stream);
    exclusion.served = wanted;
}

void aexclusive_init_thread(ProcessLoopbackCapture &capture)
{
    const ComScope com{COINIT_APARTMENTTHREADED};

    while (!capture.stop) {
        renew_stream(capture);
        capture.wake.wait(INIT_INTERVAL_MS);
    }

    // The stream must not outlive this thread's apartment. Nobody reads any more.
    capture.exclusion.stream.reset();
}

void search_process(ProcessLoopbackCapture &capture)
{
    capture.last_search = TSQ_GetTime();
    const uint32_t pid = process_list(capture.program.c_str());
    if (pid == NO_PROCESS)
        return;

    capture.process.reset(OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (!capture.process) {
        app_log(LOG_DEBUG, "'OpenProcess' failed with 0x%lX", GetLastError());
        return;
    }
    app_log(LOG_DEBUG, "Capturing process with PID: %u", pid);

    const std::lock_guard guard{capture.exclusion.lock};
    capture.exclusion.pid = pid;
    capture.exclusion.wanted++;
    capture.wake.signal();
}

// Afterwards a process is held only while it runs. A launcher that hands over to the real program is left for it.
void aexclusive_track_process(ProcessLoopbackCapture &capture)
{
    if (capture.process && ms_since(capture.last_better_check) >= BETTER_PROCESS_INTERVAL_MS) {
        capture.last_better_check = TSQ_GetTime();
        const uint32_t best = process_list(capture.program.c_str());
        if (best != NO_PROCESS && best != capture.exclusion.pid) {
            app_log(LOG_DEBUG, "Better echo cancellation process detected %s.", capture.program.c_str());
            capture.process.reset();
        }
    }

    if (capture.process && WaitForSingleObject(capture.process, 0) == WAIT_TIMEOUT)
        return;

    capture.process.reset();
    if (capture.last_search == 0 || ms_since(capture.last_search) > SEARCH_INTERVAL_MS)
        search_process(capture);
}

} // namespace

int32_t aexclusive_start(void **state, const AudioCaptureOptions &options)
{
    auto capture = std::make_unique<ProcessLoopbackCapture>();
    if (const int32_t status = acapture_start(capture->endpoint.put(), options))
        return log_failure("acapture_start", status);

    const uint32_t build = os_get_version();
    if (names_program(options) && build < FIRST_PROCESS_LOOPBACK_BUILD)
        app_log(LOG_INFO, "Windows build %u has no process loopback, so %s is heard too", build,
                options.program.c_str());
    else if (names_program(options)) {
        capture->mmdevapi = load_system_library(L"Mmdevapi.dll");
        if (!capture->mmdevapi) {
            app_log(LOG_INFO, "* %s[%d] %s", __func__, __LINE__, "Unable to load module for advanced echo cancel");
            return MORVEK_ERR_AUDIO_CAPTURE_START;
        }

        capture->program = options.program;
        capture->init_thread = Thread{[&started = *capture] { aexclusive_init_thread(started); }};
        aexclusive_track_process(*capture);
    }

    *state = capture.release();
    return MORVEK_OK;
}

int32_t aexclusive_poll(void *state, std::span<int16_t> pcm, TSQ_Time &captured)
{
    auto &capture = *static_cast<ProcessLoopbackCapture *>(state);
    if (!capture.program.empty())
        aexclusive_track_process(capture);

    const std::lock_guard guard{capture.exclusion.lock};
    if (!capture.process || capture.exclusion.served != capture.exclusion.wanted)
        return acapture_poll(capture.endpoint, pcm, captured);

    // Left alone, the endpoint would keep a second of old sound, voices and all, for when it serves again.
    acapture_discard(capture.endpoint);
    return capture.exclusion.stream->read(pcm, captured);
}

void aexclusive_stop(void **state)
{
    const std::unique_ptr<ProcessLoopbackCapture> capture{
        static_cast<ProcessLoopbackCapture *>(std::exchange(*state, nullptr))};
    if (!capture)
        return;

    capture->stop = true;
    capture->wake.signal();
}
