#include "app/second_instance.h"

#include "core/process.h"
#include "tesqua/crypto.h"
#include "tesqua/json.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <aclapi.h>
#include <sddl.h>
#include <wtsapi32.h>

#include <vector>

namespace {

constexpr size_t MESSAGE_SIZE = 1024;
constexpr DWORD BUSY_WAIT_MS = 2'000;
constexpr DWORD HAND_OVER_MS = 5'000; // A listener that has not ended the connection by then may be suspended.
constexpr const char *FUNCTION = "app_client";
constexpr const wchar_t *PIPE_PREFIX = L"\\\\.\\pipe\\Morvek-instance-";

std::optional<std::wstring> sid_text(PSID sid)
{
    LocalPtr<wchar_t> text;
    return ConvertSidToStringSidW(sid, text.put()) ? std::optional<std::wstring>{text.get()} : std::nullopt;
}

struct Account {
    std::wstring sid;
    bool local_system = false;
};

std::optional<Account> token_user(HANDLE token)
{
    struct {
        TOKEN_USER user;
        BYTE sid[SECURITY_MAX_SID_SIZE];
    } owner;
    DWORD size = 0;
    if (!token || !GetTokenInformation(token, TokenUser, &owner, sizeof owner, &size))
        return std::nullopt;
    const std::optional<std::wstring> sid = sid_text(owner.user.User.Sid);
    return sid ? std::optional{Account{*sid, IsWellKnownSid(owner.user.User.Sid, WinLocalSystemSid) != FALSE}}
               : std::nullopt;
}

std::optional<Account> own_account()
{
    UniqueHandle token;
    return OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()) ? token_user(token) : std::nullopt;
}

// The user whom this process serves, as a SID: the owner of its token, or when it runs as LocalSystem, as the service
// starts it, the user signed in to its session. Before anyone signs in, that is LocalSystem itself.
std::optional<std::wstring> own_user()
{
    const std::optional<Account> own = own_account();
    UniqueHandle session_token;
    if (own && own->local_system && WTSQueryUserToken(process_session_id(), session_token.put()))
        if (const std::optional<Account> session_user = token_user(session_token))
            return session_user->sid;
    return own ? std::optional{own->sid} : std::nullopt;
}

// The listener's check of the writer, whose token tells who it is: the user, or LocalSystem in this session, as a
// second start that the service made. LocalSystem runs in every user's session, so it counts only in this one, also
// for an instance that serves LocalSystem itself.
bool writer_is_user(HANDLE token, const std::wstring &user)
{
    const std::optional<Account> writer = token_user(token);
    DWORD session = NO_SESSION, size = 0;
    if (!writer || !writer->local_system)
        return writer && writer->sid == user;
    return GetTokenInformation(token, TokenSessionId, &session, sizeof session, &size) &&
           session == process_session_id();
}

// What this process makes its own objects belong to: the user, or a group that its token names for that.
std::optional<std::wstring> own_default_owner()
{
    struct {
        TOKEN_OWNER owner;
        BYTE sid[SECURITY_MAX_SID_SIZE];
    } owner;
    DWORD size = 0;
    UniqueHandle token;
    return OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()) &&
                   GetTokenInformation(token, TokenOwner, &owner, sizeof owner, &size)
               ? sid_text(owner.owner.Owner)
               : std::nullopt;
}

// The writer's check of the listener. A pipe belongs to whoever made it, who cannot give it away, so one that another
// user made first under this name is refused. The user's instance makes its pipe the user's, or its token's default
// owner's as this process's; one that the service started makes it LocalSystem's, and one that runs elevated may make
// it the administrators'.
bool pipe_serves_user(HANDLE pipe, const std::wstring &user)
{
    PSID owner = nullptr;
    LocalPtr<void> descriptor;
    if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        descriptor.put()) != ERROR_SUCCESS ||
        !owner)
        return false;
    if (IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid))
        return true;
    const std::optional<std::wstring> sid = sid_text(owner);
    return sid && (*sid == user || sid == own_default_owner());
}

// Folder names are the same in any case.
std::optional<std::wstring> pipe_name(const std::wstring &user, const char *data_folder)
{
    std::wstring folder = widen(data_folder);
    CharLowerBuffW(folder.data(), static_cast<DWORD>(folder.size()));
    const std::optional<std::string> digest = sha256_hex(narrow(user) + '\n' + narrow(folder));
    return digest ? std::optional{PIPE_PREFIX + widen(*digest)} : std::nullopt;
}

// The listener may identify this end, and do no more.
UniqueFile open_pipe(const std::wstring &name)
{
    return UniqueFile{CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr)};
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

// Gives up on an operation that has not ended by the deadline; false unless it succeeded.
bool finish_by(HANDLE pipe, OVERLAPPED &operation, BOOL started, uint64_t deadline)
{
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return false;
    const uint64_t now = GetTickCount64();
    if (WaitForSingleObject(operation.hEvent, static_cast<DWORD>(deadline > now ? deadline - now : 0)) != WAIT_OBJECT_0)
        CancelIoEx(pipe, &operation);
    DWORD size = 0;
    return GetOverlappedResult(pipe, &operation, &size, TRUE);
}

// The listener can tell who wrote only while this end is open, so it stays open until the listener ends the
// connection, or for a few seconds when it does not: it may be suspended. Nothing comes back: the read ends with the
// connection.
void hand_over(HANDLE pipe, const char *argument)
{
    Json message{TSQ_JSONObjectCreate()};
    json_set_string(message, "x-function", FUNCTION);
    json_set_string(message, "argv1", argument ? argument : "");
    json_set_bool(message, "second_instance", true);
    const std::string text = json_text(message);

    const uint64_t deadline = GetTickCount64() + HAND_OVER_MS;
    const UniqueHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    if (!done)
        return;
    OVERLAPPED write{.hEvent = done.get()};
    if (!finish_by(pipe, write, WriteFile(pipe, text.c_str(), static_cast<DWORD>(text.size() + 1), nullptr, &write),
                   deadline))
        return;
    char answer = 0;
    OVERLAPPED read{.hEvent = done.get()};
    finish_by(pipe, read, ReadFile(pipe, &answer, sizeof answer, nullptr, &read), deadline);
}

} // namespace

std::optional<std::wstring> second_instance_endpoint(const char *data_folder)
{
    const std::optional<std::wstring> user = own_user();
    return user ? pipe_name(*user, data_folder) : std::nullopt;
}

void second_instance_forward(const char *data_folder, const char *argument)
{
    const std::optional<Account> own = own_account();
    const std::optional<std::wstring> user = own_user();
    if (!own || !user)
        return;
    // An instance that the service started at the logon screen serves LocalSystem, and stays when the user signs in.
    std::vector<std::wstring> users{*user};
    if (own->local_system && own->sid != *user)
        users.push_back(own->sid);

    for (const std::wstring &listener : users) {
        const std::optional<std::wstring> name = pipe_name(listener, data_folder);
        UniqueFile pipe = name ? open_pipe(*name) : UniqueFile{};
        if (!pipe && name && GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeW(name->c_str(), BUSY_WAIT_MS))
            pipe = open_pipe(*name);
        if (pipe && pipe_serves_user(pipe, listener)) {
            hand_over(pipe, argument);
            return;
        }
    }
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

// The thread acts as the process itself: it takes on each writer's identity to tell who it is, and giving that back
// would end any other.
void SecondInstanceListener::second_instance_thread()
{
    for (; pipe_->accept(); pipe_->disconnect()) {
        std::vector<uint8_t> message;
        if (pipe_->read(message) != PipeRead::Message || !writer_is_user(pipe_->client_token(), user_))
            continue;
        if (std::optional<std::string> link =
                parse_link({reinterpret_cast<const char *>(message.data()), message.size()})) {
            std::lock_guard lock{mutex_};
            link_ = std::move(link);
        }
    }
}
