#include "app/update/library.h"

#include "app/hosting/hosting.h"
#include "app/update/build_server.h"
#include "app/update/channel.h"
#include "core/data_folder.h"
#include "core/registry.h"
#include "core/service_pipe.h"
#include "core/status.h"
#include "operator.h"
#include "session/client.h"
#include "session/host.h"
#include "tesqua/crypto.h"
#include "tesqua/file.h"
#include "tesqua/json.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

namespace {

constexpr int32_t TIMEOUT_MS = 50'000;
constexpr uint32_t SHORTEST_PAUSE_MS = 30'000;
constexpr uint32_t LONGEST_PAUSE_MS = 2'400'000;

// Gets the public's builds, without their long wait.
constexpr std::string_view EAGER_RELEASE_CHANNEL = "halvorn3";

constexpr const wchar_t *UNINSTALL_KEY =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Morvek";
constexpr const wchar_t *UNINSTALL_VERSION = L"DisplayVersion";
constexpr size_t MAX_VERSION_LENGTH = 128;

// What the server says of a channel's current library.
struct Latest {
    AppData library;
    std::string text; // All of it, as the next appdata.json.
};

int32_t fetch_latest(std::string_view channel, Latest &latest)
{
    const auto reply = build_server_get(build_server_url(channel_folder(channel, "appdata") + "latest"), TIMEOUT_MS);
    if (!reply)
        return MORVEK_ERR_UPDATE_NO_ANSWER;
    if (!reply->ok())
        return MORVEK_ERR_UPDATE_STATUS;
    const Json json = json_parse(reply->body);
    if (!json)
        return MORVEK_ERR_BAD_REPLY;
    const std::optional<AppData> library = appdata_from_json(json);
    if (!library)
        return MORVEK_ERR_UPDATE_INCOMPLETE;

    latest = {*library, json_text(json)};
    return MORVEK_OK;
}

// No file gets a library's name before its signer is known.
bool place_library(const std::string &folder, const std::string &name, const std::string &content, SignerMode signers)
{
    const std::string download = join_path(folder, "library") + DOWNLOAD_SUFFIX;
    if (!TSQ_WriteFile(download.c_str(), content.data(), content.size()))
        return false;
    if (verify_signer_key_utf8(download.c_str(), signers) &&
        TSQ_MoveFile(download.c_str(), join_path(folder, name).c_str()))
        return true;

    TSQ_DeleteFile(download.c_str());
    return false;
}

int32_t install(std::string_view channel, const Latest &latest, const std::string &folder)
{
    const std::string &name = latest.library.so_name;
    const std::string path = channel_folder(channel, "binary") + "gz/" + api_percent_encode(name);
    const auto reply = build_server_get(build_server_url(path), TIMEOUT_MS);
    if (!reply || !reply->ok())
        return MORVEK_ERR_UPDATE_DOWNLOAD;
    if (sha256_hex(reply->body) != latest.library.hash)
        return MORVEK_ERR_UPDATE_HASH;

    const bool installed =
        place_library(folder, name, reply->body, channel_signers(channel)) &&
        TSQ_WriteFile(join_path(folder, APPDATA_FILE).c_str(), latest.text.data(), latest.text.size());
    return installed ? MORVEK_OK : MORVEK_ERR_UPDATE_INSTALL;
}

// MORVEK_OK only when a new library was installed.
int32_t updater_appdata_fetch(std::string_view channel, const std::string &current_hash, const std::string &folder,
                              bool &fell_back)
{
    if (channel == EAGER_RELEASE_CHANNEL)
        channel = RELEASE_CHANNEL;

    Latest latest;
    if (const int32_t status = fetch_latest(channel, latest); status != MORVEK_OK) {
        if (status == MORVEK_ERR_UPDATE_NO_ANSWER || channel == RELEASE_CHANNEL)
            return status;
        fell_back = true;
        return updater_appdata_fetch(RELEASE_CHANNEL, current_hash, folder, fell_back);
    }
    if (!is_library_name(latest.library.so_name) || latest.library.hash == current_hash)
        return MORVEK_ERR_UPDATE_NONE;
    return install(channel, latest, folder);
}

void remove_stale_libraries(const char *folder)
{
    const std::optional<AppData> current = appdata_read(folder);
    if (!current)
        return;

    const FileList files{TSQ_GetFileList(folder, nullptr)};
    for (const TSQ_FileDesc &file : *files)
        if (!file.is_folder && is_library_name(file.name) && TSQ_Strcasecmp(file.name, current->so_name.c_str()) != 0)
            TSQ_DeleteFile(file.path);
}

// Keeps the list of installed programs true, since an update passes the installer by.
void write_installed_version()
{
    const std::wstring build = widen(MORVEK_BUILD);
    const std::optional<std::wstring> listed = reg_read_string(UNINSTALL_KEY, UNINSTALL_VERSION, MAX_VERSION_LENGTH);
    if (listed && _wcsicmp(listed->c_str(), build.c_str()) != 0)
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, UNINSTALL_VERSION, REG_SZ, build.c_str(),
                        static_cast<DWORD>((build.size() + 1) * sizeof(wchar_t)));
}

// The public's computers must not all ask at once.
int32_t pause_ms(std::string_view channel)
{
    return is_release_channel(channel) ? TSQ_GetRandomUInt(SHORTEST_PAUSE_MS, LONGEST_PAUSE_MS) : SHORTEST_PAUSE_MS;
}

bool in_use(const UpdateState &state)
{
    return (state.hosting && !host_get_guests(*state.hosting, GUESTS_WAITING | GUESTS_CONNECTED).empty()) ||
           MorvekClientGetStatus(state.client, nullptr) != CLIENT_IDLE;
}

void updater_appdata_thread(UpdateState &state)
{
    bool version_written = false;
    while (!state.stop.wait(pause_ms(state.channel))) {
        if (in_use(state))
            continue;

        bool fell_back = false;
        if (updater_appdata_fetch(state.channel, state.library_hash, state.data_folder, fell_back) == MORVEK_OK) {
            state.exit_code = EXIT_CODE_RELOAD;
            return;
        }
        if (!std::exchange(version_written, true))
            write_installed_version();
    }
}

} // namespace

int32_t updater_init(UpdateState &state, const char *data_folder, const char *library_hash, const std::string &channel)
{
    state.data_folder = data_folder;
    state.library_hash = library_hash;
    state.channel = channel;
    state.developer = file_sha256_hex(join_path(data_folder, "devkey").c_str()) == MORVEK_DEVELOPER_KEY_HASH;
    if (state.developer)
        return EXIT_CODE_DONE;

    remove_stale_libraries(data_folder);
    const int32_t status = updater_appdata_fetch(channel, state.library_hash, state.data_folder, state.fell_back);
    if (state.fell_back)
        state.channel = RELEASE_CHANNEL;
    return status == MORVEK_OK ? EXIT_CODE_RELOAD : EXIT_CODE_DONE;
}

void updater_start(UpdateState &state, MorvekInstance *client, HostingContext *hosting)
{
    state.client = client;
    state.hosting = hosting;
    if (!state.developer)
        state.thread = Thread{[&state] { updater_appdata_thread(state); }};
}

void updater_stop(UpdateState &state)
{
    state.stop.signal();
    state.thread.join();
}
