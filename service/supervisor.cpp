#include "supervisor.h"

#include "core/entry.h"
#include "core/registry.h"
#include "core/service_pipe.h"
#include "events.h"
#include "tesqua/text.h"

#include <wtsapi32.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <span>

namespace {

constexpr DWORD CHECK_PERIOD_MS = 5'000;
constexpr size_t MAX_DATA_ROOT_LENGTH = 1'024;
constexpr size_t MAX_EVENT_LENGTH = 255;

// What Windows ends a process with when its user logs off.
constexpr DWORD EXIT_CODE_LOGGED_OFF = DBG_TERMINATE_PROCESS;

// The pauses before each relaunch after the loader's silent failure, in checks from the one that saw it end.
constexpr uint32_t RETRY_PAUSES[] = {1, 2, 4};

enum class Ending {
    Normal,
    Relaunch,
    Retry,
    Final,
};

// The loader's failure that it showed in a box would only show it again, five seconds later and for ever. Its silent
// one may pass, as when a scanner holds the library for a moment, and is tried again a few times, each after a longer
// pause. Any other end but a normal one is taken for a crash: the library asks to come back with 7, a crash ends with 3
// or its exception's status, and a program that hung, or that someone ended, ends with whatever code it was given.
Ending ending_of(DWORD code)
{
    switch (code) {
    case EXIT_CODE_DONE:
    case EXIT_CODE_LOGGED_OFF:
        return Ending::Normal;
    case EXIT_CODE_NO_LIBRARY:
        return Ending::Final;
    case EXIT_CODE_NO_LIBRARY_YET:
        return Ending::Retry;
    default:
        return Ending::Relaunch;
    }
}

TSQ_PRINTF(1, 2) void event_log_info(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::wstring text = widen(vformat_text(format, arguments)).substr(0, MAX_EVENT_LENGTH);
    va_end(arguments);

    const wchar_t *strings[] = {text.c_str()};
    if (const Unique<HANDLE, DeregisterEventSource> source{RegisterEventSourceW(nullptr, SERVICE_NAME)})
        ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, EVENT_TEXT, nullptr, std::size(strings), 0, strings,
                     nullptr);
}

bool any_session_is_active()
{
    Unique<WTS_SESSION_INFOW *, WTSFreeMemory> sessions;
    DWORD count = 0;
    return WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, sessions.put(), &count) &&
           std::ranges::count(std::span{sessions.get(), count}, WTSActive, &WTS_SESSION_INFOW::State) > 0;
}

bool console_shows_logon_screen()
{
    const DWORD console = WTSGetActiveConsoleSessionId();
    Unique<wchar_t *, WTSFreeMemory> state;
    DWORD size = 0;
    return console != NO_SESSION &&
           WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, console, WTSConnectState, state.put(), &size) &&
           *reinterpret_cast<const WTS_CONNECTSTATE_CLASS *>(state.get()) != WTSActive;
}

} // namespace

std::optional<std::wstring> read_zaz_appdata()
{
    return reg_read_string(REGISTRY_KEY, REGISTRY_DATA_FOLDER, MAX_DATA_ROOT_LENGTH);
}

void Supervisor::initial_launch()
{
    const std::optional<std::wstring> data_root = read_zaz_appdata();
    if (!data_root)
        return;

    std::lock_guard lock{mutex_};
    saved_ = {L'"' + widen(loader_) + L"\" app_silent=1", *data_root, NO_SESSION};
    launch_saved();
}

bool Supervisor::start(const Launch &launch)
{
    UniqueHandle process = launch_app(loader_, launch);
    if (!process)
        return false;

    std::lock_guard lock{mutex_};
    if (DWORD code = 0; !watched_ || !GetExitCodeProcess(watched_, &code) || code != STILL_ACTIVE) {
        watched_ = std::move(process);
        saved_ = launch;
        forget_retries();
    }
    return true;
}

void Supervisor::adopt(UniqueHandle process, const Launch &launch)
{
    std::lock_guard lock{mutex_};
    watched_ = std::move(process);
    saved_ = launch;
    forget_retries();
}

void Supervisor::kill()
{
    std::lock_guard lock{mutex_};
    system("taskkill /f /t /im morvek.exe");
    system("taskkill /f /t /im morvekd.exe");
    watched_.reset();
    forget_retries();
}

void Supervisor::relaunch_monitor(HANDLE stop)
{
    while (WaitForSingleObject(stop, CHECK_PERIOD_MS) == WAIT_TIMEOUT)
        check();
}

void Supervisor::check()
{
    std::lock_guard lock{mutex_};
    if (!watched_ && retry_in_ && --retry_in_ == 0) {
        launch_saved();
        return;
    }
    if (!watched_) {
        if (await_session_ && console_shows_logon_screen()) {
            await_session_ = false;
            initial_launch();
        }
        return;
    }

    DWORD code = 0;
    if (!GetExitCodeProcess(watched_, &code) || code == STILL_ACTIVE)
        return;
    watched_.reset();

    const auto exit_code = static_cast<int32_t>(code);
    const Ending ending = ending_of(code);
    if (ending != Ending::Retry)
        forget_retries();
    switch (ending) {
    case Ending::Retry:
        if (retries_ < std::size(RETRY_PAUSES)) {
            retry_in_ = RETRY_PAUSES[retries_++];
            event_log_info("Attempting to relaunch Morvek in %u s after exit %d: its loader could not read its library",
                           static_cast<unsigned>(retry_in_ * CHECK_PERIOD_MS / 1'000), exit_code);
        } else {
            event_log_info("Not relaunching Morvek after exit %d: its loader could not read its library %zu times",
                           exit_code, retries_ + 1);
            forget_retries();
        }
        break;
    case Ending::Relaunch:
        event_log_info("Attempting to relaunch Morvek due to abnormal exit %d", exit_code);
        launch_saved();
        break;
    case Ending::Final:
        event_log_info("Not relaunching Morvek after exit %d: its loader found no library that it could load",
                       exit_code);
        break;
    case Ending::Normal:
        if (!any_session_is_active())
            await_logon_screen();
        break;
    }
}

void Supervisor::launch_saved()
{
    if (update_pending(loader_))
        apply_update(loader_);
    watched_ = launch_app(loader_, saved_);
}
