// The main library's entry. One call is one run; whatever it sets up is undone before it returns, because the loader
// may unload the library and call a newer one.
#include "core/entry.h"

#include "app/main.h"
#include "app/second_instance.h"
#include "core/data_folder.h"
#include "core/log.h"
#include "core/service_pipe.h"
#include "tesqua/app.h"
#include "tesqua/file.h"
#include "tesqua/time.h"
#include "tesqua/win32.h"

namespace {

constexpr uint32_t TIMER_RESOLUTION_MS = 1;
constexpr DWORD SHUTDOWN_LAST = 0x100;

int32_t run_single_instance(char **argv, const char *data_folder, const char *library_hash, int32_t loader_version)
{
    ComScope com{COINIT_APARTMENTTHREADED};
    TSQ_SetTimerResolution(TIMER_RESOLUTION_MS);
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);
    ScopeExit undo{[] {
        WSACleanup();
        TSQ_RevertTimerResolution(TIMER_RESOLUTION_MS);
    }};
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
    TSQ_SetAppID("Morvek.App.0");
    SetProcessShutdownParameters(SHUTDOWN_LAST, SHUTDOWN_NORETRY);

    FileLock lock{TSQ_LockFileCreate(join_path(data_folder, "lock").c_str(), TSQ_LockMode::Exclusive)};
    if (lock)
        return app_main(argv, data_folder, library_hash, loader_version);

    second_instance_forward(data_folder, argv[1]);
    return EXIT_CODE_DONE;
}

} // namespace

extern "C" __declspec(dllexport) EntryFunc wx_main, console_main;

int32_t wx_main(int32_t *argc, char **argv, const char *data_folder, const char *library_hash)
{
    std::string current_folder = TSQ_GetDir(TSQ_Dir::Current);
    restrict_library_search();
    data_folder_adopt(data_folder);

    std::string folder = data_folder;
    int32_t loader_version = argument_version(argv, LOADER_MARKER);
    if (loader_version < 0) {
        *argc = 0;
        folder = data_folder_choose(current_folder.c_str()).value_or(folder);
    }
    log_rotate(folder.c_str());

    // Whichever instance ends up running may then bring its window to the front.
    AllowSetForegroundWindow(ASFW_ANY);
    if (process_send_start(argv) == StartResult::TakenOver)
        return EXIT_CODE_DONE;
    return run_single_instance(argv, folder.c_str(), library_hash, loader_version);
}

int32_t console_main(int32_t *argc, char **argv, const char *data_folder, const char *library_hash)
{
    return wx_main(argc, argv, data_folder, library_hash);
}
