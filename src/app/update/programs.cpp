#include "app/update/programs.h"

#include "app/update/build_server.h"
#include "app/update/channel.h"
#include "app/update/service_control.h"
#include "core/data_folder.h"
#include "core/path_lock.h"
#include "core/service_pipe.h"
#include "tesqua/crypto.h"
#include "tesqua/file.h"
#include "tesqua/text.h"

namespace {

constexpr int32_t TIMEOUT_MS = 10'000;
constexpr int32_t WATCH_PERIOD_MS = 1'000;

// A program of the installation, and the place beside it where its successor waits.
struct Component {
    const char *name;
    const char *binary;
    std::string download = std::string{binary} + DOWNLOAD_SUFFIX;
    std::string binary_path = join_path(program_folder(), binary);
    std::string download_path = join_path(program_folder(), download);
};

bool process_is_elevated()
{
    UniqueHandle token;
    TOKEN_ELEVATION elevation;
    DWORD size = 0;
    return OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()) &&
           GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated;
}

// Logs why there is nothing to install. Returns false, for the caller to return.
TSQ_PRINTF(1, 2) bool no_update(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    TSQ_Log("supdater_fetch", "%s", vformat_text(format, arguments).c_str());
    va_end(arguments);
    return false;
}

bool download(const Component &component, const std::string &url, const std::string &hash)
{
    const std::optional<BuildReply> reply = build_server_get(url, TIMEOUT_MS);
    if (!reply || !reply->ok())
        return no_update("Failed to fetch new %s binary", component.binary);
    if (sha256_hex(reply->body) != hash)
        return no_update("New %s hash mismatch", component.binary);
    if (!TSQ_WriteFile(component.download_path.c_str(), reply->body.data(), reply->body.size()))
        return no_update("Failed to write %s", component.download.c_str());

    const std::optional<std::string> written = file_sha256_hex(component.download_path.c_str());
    if (!written)
        return no_update("Failed to read/hash new %s", component.download.c_str());
    return written == hash || no_update("New %s hash mismatch on filesystem", component.download.c_str());
}

// True when a new program with our signature waits at the download path.
bool supdater_fetch(const ServiceUpdaterJob &job, const Component &component)
{
    const std::optional<std::string> installed = file_sha256_hex(component.binary_path.c_str());
    if (!installed)
        return no_update("Old %s not found", component.binary);

    const std::string folder = build_server_url(channel_folder(job.channel, component.name));
    const std::optional<BuildReply> hash = build_server_get(folder + "hash", TIMEOUT_MS);
    if (!hash || !hash->ok())
        return no_update("Failed to fetch new %s hash", component.binary);
    if (installed == hash->body)
        return no_update("%s is up to date", component.binary);

    if (file_sha256_hex(component.download_path.c_str()) != hash->body &&
        !download(component, folder + component.binary, hash->body))
        return false;
    if (verify_signer_key_utf8(component.download_path.c_str(), channel_signers(job.channel)))
        return true;

    TSQ_DeleteFile(component.download_path.c_str());
    return no_update("Signature check failed on %s", component.download.c_str());
}

// Deaf to the stop flag: however far it gets, it ends by starting the service.
void supdater_update_service(const Component &service)
{
    const auto wait_for_file = [&] { return lock_file_exclusive(service.binary_path.c_str(), nullptr); };

    bool replaced = false;
    if (!supdater_control_service(SERVICE_STOPPED))
        TSQ_Log(__func__, "Could not stop service");
    else if (!wait_for_file())
        TSQ_Log(__func__, "Failed to obtain write lock on %s", service.binary);
    else if (!TSQ_MoveFile(service.download_path.c_str(), service.binary_path.c_str()))
        TSQ_Log(__func__, "Failed to replace %s with %s", service.binary, service.download.c_str());
    else
        replaced = true;

    wait_for_file();
    if (supdater_control_service(SERVICE_RUNNING)) {
        if (replaced)
            TSQ_Log(__func__, "Service successfully updated");
        process_send_update();
    }
}

bool has_ended(HANDLE process)
{
    DWORD code = 0;
    return GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
}

void supdater_thread(ServiceUpdaterJob &job)
{
    if (!process_is_elevated())
        return;

    if (const Component service{"service", SERVICE_FILE}; supdater_fetch(job, service) && !job.stop)
        supdater_update_service(service);
    // The loader is in use. The service puts the new one in its place before the next launch.
    if (!job.stop)
        supdater_fetch(job, {"loader", LOADER_FILE});

    for (UniqueHandle service = supdater_find_service_process(); !job.stop; job.wake.wait(WATCH_PERIOD_MS)) {
        if (service && has_ended(service)) {
            TSQ_Log(__func__, "Morvek Service gone away");
            service.reset();
        }
        if (!service && (service = supdater_find_service_process()) && process_send_update())
            TSQ_Log(__func__, "Morvek Service state repaired");
    }
}

} // namespace

void supdater_start(ServiceUpdaterJob &job, const std::string &channel)
{
    job.channel = channel;
    job.thread = Thread{[&job] { supdater_thread(job); }};
}

void supdater_stop(ServiceUpdaterJob &job)
{
    job.stop = true;
    job.wake.signal();
    job.thread.join();
}
