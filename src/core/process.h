// Acting as the console user. When the service starts it, the application runs as LocalSystem in the user's session,
// and a thread that needs the user's registry, devices or shell takes on the user's token.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What Windows answers when there is no such session.
constexpr uint32_t NO_SESSION = 0xFFFFFFFF;

// This process's Windows session, or else the console's.
uint32_t process_session_id();

// The executable of a process. Nothing when the process cannot be asked.
std::optional<std::wstring> application_path(uint32_t process_id);

// Whether the calling thread acts as LocalSystem.
bool process_is_system();

// Whether a token (a HANDLE, opened for query) is LocalSystem's.
bool token_is_local_system(void *token);

// Makes the calling thread act as the console user; true also when the process is not LocalSystem. Without `force`, a
// machine-wide data folder that the user could not write to refuses. `previous` (may be null) tells whether the thread
// impersonated before.
bool process_impersonate_user(bool force, bool *previous = nullptr);

void process_end_impersonation();

// Impersonates for a scope, then puts the thread back as it was.
class AsConsoleUser {
public:
    explicit AsConsoleUser(bool force = true) : active{process_impersonate_user(force, &previous)} {}
    ~AsConsoleUser();
    AsConsoleUser(const AsConsoleUser &) = delete;
    AsConsoleUser &operator=(const AsConsoleUser &) = delete;

    explicit operator bool() const { return active; }

private:
    bool previous = false;
    bool active;
};

// Opens a URL or a file with the console user's shell.
void process_open_as_user(const char *target);
