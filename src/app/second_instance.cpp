#include "app/second_instance.h"

#include "core/process.h"
#include "tesqua/crypto.h"
#include "tesqua/json.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <sddl.h>
#include <wtsapi32.h>

namespace {

constexpr size_t MESSAGE_SIZE = 1024;
constexpr DWORD BUSY_WAIT_MS = 2'000;
constexpr const char *FUNCTION = "app_client";
constexpr const wchar_t *PIPE_PREFIX = L"\\\\.\\pipe\\Morvek-instance-";

struct TokenOwner {
    std::wstring sid;
    bool local_system = false;
};

std::optional<TokenOwner> token_user(HANDLE token)
{
    struct {
        TOKEN_USER user;
        BYTE sid[SECURITY_MAX_SID_SIZE];
    } owner;
    DWORD size = 0;
    LocalPtr<wchar_t> text;
    if (!GetTokenInformation(token, TokenUser, &owner, sizeof owner, &size) ||
        !ConvertSidToStringSidW(owner.user.User.Sid, text.put()))
        return std::nullopt;
    return TokenOwner{text.get(), IsWellKnownSid(owner.user.User.Sid, WinLocalSystemSid) != FALSE};
}

// The user whom an instance serves, as a SID: the owner of its token, or for one that runs as LocalSystem, as the
// service starts it, the user signed in to its session.
std::optional<std::wstring> instance_user(HANDLE process, DWORD session)
{
    UniqueHandle token, session_token;
    const std::optional<TokenOwner> owner =
        OpenProcessToken(process, TOKEN_QUERY, token.put()) ? token_user(token) : std::nullopt;
    if (!owner)
        return std::nullopt;
    if (owner->local_system && WTSQueryUserToken(session, session_token.put()))
        if (const std::optional<TokenOwner> session_user = token_user(session_token))
            return session_user->sid;
    return owner->sid;
}

std::optional<std::wstring> own_user()
{
    return instance_user(GetCurrentProcess(), process_session_id());
}

// A peer whose token is closed to this process, as one that runs as LocalSystem is to the user's own, is taken for
// the user's when it runs in this process's session.
bool is_same_user(DWORD process_id, const std::wstring &user)
{
    DWORD session = NO_SESSION;
    const UniqueHandle process{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id)};
    if (!process || !ProcessIdToSessionId(process_id, &session))
        return false;
    if (UniqueHandle token; !OpenProcessToken(process, TOKEN_QUERY, token.put()))
        return GetLastError() == ERROR_ACCESS_DENIED && session == process_session_id();
    return instance_user(process, session) == user;
}

// Folder names are the same in any case.
std::optional<std::wstring> pipe_name(const std::wstring &user, const char *data_folder)
{
    std::wstring folder = widen(data_folder);
    CharLowerBuffW(folder.data(), static_cast<DWORD>(folder.size()));
    const std::optional<std::string> digest = sha256_hex(narrow(user) + '\n' + narrow(folder));
    return digest ? std::optional{PIPE_PREFIX + widen(*digest)} : std::nullopt;
}

UniqueFile open_pipe(const std::wstring &name)
{
    return UniqueFile{CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr)};
}

std::optional<std::string> parse_link(std::string_view message)
{
    Json parsed = json_parse(message);
    if (json_string(parsed, "x-function") != FUNCTION)
        return std::nullopt;
    if (auto argument = json_string(parsed, "argv1"))
        return argument;

    char peer_id[32] = "", host_secret[32] = "", connection_name[256] = "";
    if (!json_copy_string(parsed, "peer_id", peer_id))
        return std::nullopt;
    json_copy_string(parsed, "host_secret", host_secret);
    json_copy_string(parsed, "connection_name", connection_name);
    return format_text("peer_id=%s:host_secret=%s:connection_name=%s", peer_id, host_secret, connection_name);
}

} // namespace

std::optional<std::wstring> second_instance_endpoint(const char *data_folder)
{
    const std::optional<std::wstring> user = own_user();
    return user ? pipe_name(*user, data_folder) : std::nullopt;
}

void second_instance_forward(const char *data_folder, const char *argument)
{
    const std::optional<std::wstring> user = own_user();
    const std::optional<std::wstring> name = user ? pipe_name(*user, data_folder) : std::nullopt;
    if (!name)
        return;
    UniqueFile pipe = open_pipe(*name);
    if (!pipe && GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeW(name->c_str(), BUSY_WAIT_MS))
        pipe = open_pipe(*name);
    ULONG server = 0;
    if (!pipe || !GetNamedPipeServerProcessId(pipe, &server) || !is_same_user(server, *user))
        return;

    Json message{TSQ_JSONObjectCreate()};
    json_set_string(message, "x-function", FUNCTION);
    json_set_string(message, "argv1", argument ? argument : "");
    json_set_bool(message, "second_instance", true);
    const std::string text = json_text(message);
    // The message lasts only while this end is open, so this end waits until the listener has read it.
    DWORD written = 0;
    if (WriteFile(pipe, text.c_str(), static_cast<DWORD>(text.size() + 1), &written, nullptr))
        FlushFileBuffers(pipe);
}

std::unique_ptr<SecondInstanceListener> SecondInstanceListener::create(const char *data_folder)
{
    std::optional<std::wstring> user = own_user();
    const std::optional<std::wstring> name = user ? pipe_name(*user, data_folder) : std::nullopt;
    UniqueHandle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    if (!name || !stop)
        return nullptr;
    // LocalSystem and the user alone may open it.
    const std::wstring access = L"D:P(A;;GA;;;SY)(A;;GA;;;" + *user + L")";
    auto pipe = std::make_unique<PipeServer>(stop.get());
    if (pipe->open(name->c_str(), access.c_str(), MESSAGE_SIZE) != ERROR_SUCCESS)
        return nullptr;
    return std::make_unique<SecondInstanceListener>(std::move(*user), std::move(stop), std::move(pipe));
}

SecondInstanceListener::SecondInstanceListener(std::wstring user, UniqueHandle stop, std::unique_ptr<PipeServer> pipe)
    : user_{std::move(user)}, stop_{std::move(stop)}, pipe_{std::move(pipe)},
      thread_{[this] { second_instance_thread(); }}
{
}

SecondInstanceListener::~SecondInstanceListener()
{
    SetEvent(stop_);
    thread_.join();
}

std::optional<std::string> SecondInstanceListener::take_link()
{
    std::lock_guard lock{mutex_};
    return std::exchange(link_, std::nullopt);
}

// The thread keeps its own token: acting as the console user, it could not read the token of a caller that runs as
// LocalSystem.
void SecondInstanceListener::second_instance_thread()
{
    for (; pipe_->accept(); pipe_->disconnect()) {
        std::vector<uint8_t> message;
        if (!is_same_user(pipe_->client_process_id(), user_) || pipe_->read(message) != PipeRead::Message)
            continue;
        if (std::optional<std::string> link =
                parse_link({reinterpret_cast<const char *>(message.data()), message.size()})) {
            std::lock_guard lock{mutex_};
            link_ = std::move(link);
        }
    }
}
