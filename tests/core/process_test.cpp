#include "core/process.h"

#include "core/data_folder.h"
#include "core/os.h"
#include "core/registry.h"
#include "core/run_at_login.h"
#include "core/running_processes.h"
#include "core/service_pipe.h"
#include "core/window_list.h"
#include "hook.h"
#include "tesqua/file.h"
#include "tesqua/system.h"
#include "tesqua/text.h"
#include "tesqua/thread.h"
#include "tesqua/win32.h"

#include <cfgmgr32.h>
#include <gtest/gtest.h>
#include <setupapi.h>

namespace {

// What the service manager gives as the process of the running service.
DWORD service_process;

void hook_service_manager()
{
    hook_export(
        L"advapi32.dll", "OpenServiceW",
        +[](SC_HANDLE, const wchar_t *, DWORD) { return OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT); });
    hook_export(
        L"advapi32.dll", "QueryServiceStatusEx", +[](SC_HANDLE, SC_STATUS_TYPE, BYTE *status, DWORD, DWORD *) -> BOOL {
            *reinterpret_cast<SERVICE_STATUS_PROCESS *>(status) = {.dwCurrentState = SERVICE_RUNNING,
                                                                   .dwProcessId = service_process};
            return TRUE;
        });
}

// Answers the one request that `send` makes, and returns it.
std::wstring serve(std::string_view reply, auto send, DWORD service = GetCurrentProcessId())
{
    [[maybe_unused]] static const bool hooked = (hook_service_manager(), true);
    service_process = service;
    const UniqueFile pipe{CreateNamedPipeW(SERVICE_PIPE_NAME, PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 128, 65536, 0, nullptr)};
    const Thread client{send};
    std::wstring request(65536, L'?');
    DWORD size = 0;
    ConnectNamedPipe(pipe, nullptr);
    ReadFile(pipe, request.data(), static_cast<DWORD>(2 * request.size()), &size, nullptr);
    request.resize(size / 2);
    WriteFile(pipe, reply.data(), static_cast<DWORD>(reply.size()), &size, nullptr);
    return request;
}

TEST(ServicePipe, StartIsHandedOverOnlyOnOk)
{
    const char *const by_user[] = {"morvekd.exe", nullptr};
    const char *const by_service[] = {"morvekd.exe", "SERVICE_LAUNCHED_V9", nullptr};
    EXPECT_EQ(process_send_start(by_user), StartResult::RunHere);
    serve({"NOT_OK", 7}, [&] { EXPECT_EQ(process_send_start(by_user), StartResult::RunHere); });
    serve({"OK", 2}, [&] { EXPECT_EQ(process_send_start(by_user), StartResult::RunHere); });

    const std::string request = narrow(serve({"OK", 3}, [&] {
        EXPECT_EQ(process_send_start(by_service), StartResult::RunHere);
        EXPECT_EQ(process_send_start(by_user), StartResult::TakenOver);
    }));
    EXPECT_TRUE(request.starts_with(format_text("START\n%s\n%s\n%s\n", TSQ_GetProcessPath(),
                                                narrow(GetCommandLineW()).c_str(), TSQ_GetDir(TSQ_Dir::Current))));
    EXPECT_NE(request.find(format_text("MORVEK_SESSION_ID=%u", process_session_id()) + '\0'), request.npos);
    EXPECT_EQ(request.find(std::string(2, '\0')), request.size() - 2);
}

TEST(ServicePipe, UpdateNamesTheCommandLineAndTheDataRoot)
{
    EXPECT_FALSE(process_send_update());
    EXPECT_EQ(narrow(serve({"OK", 3}, [] { EXPECT_TRUE(process_send_update()); })),
              "UPDATE\n" + narrow(GetCommandLineW()) + '\n' + TSQ_GetDir(TSQ_Dir::RoamingAppData) + '\0');
}

TEST(ServicePipe, AnotherServerIsToldNothing)
{
    const char *const by_user[] = {"morvekd.exe", nullptr};
    const DWORD other = GetCurrentProcessId() + 4;
    EXPECT_EQ(serve({"OK", 3}, [&] { EXPECT_EQ(process_send_start(by_user), StartResult::RunHere); }, other), L"");
    EXPECT_EQ(serve({"OK", 3}, [] { EXPECT_FALSE(process_send_sas()); }, other), L"");
}

bool thread_has_token()
{
    UniqueHandle token;
    return OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.put());
}

TEST(Impersonation, OnlyLocalSystemTakesOnTheUserAndEveryScopeRestores)
{
    static bool local_system = false;
    hook_export(
        L"advapi32.dll", "IsWellKnownSid",
        +[](PSID, WELL_KNOWN_SID_TYPE type) -> BOOL { return local_system && type == WinLocalSystemSid; });
    EXPECT_TRUE(process_impersonate_user(true));
    EXPECT_FALSE(thread_has_token());

    local_system = true;
    {
        const AsConsoleUser outer;
        EXPECT_TRUE(AsConsoleUser{});
        EXPECT_TRUE(thread_has_token());
    }
    EXPECT_FALSE(thread_has_token());

    data_folder_is_machine_wide = true;
    EXPECT_FALSE(AsConsoleUser{false});
    EXPECT_TRUE(AsConsoleUser{true});
    machine_folder_grants_delete = true;
    EXPECT_TRUE(AsConsoleUser{false});
    local_system = false;
}

TEST(RunAtLogin, TogglesAQuotedCommand)
{
    ASSERT_FALSE(run_at_login_registered());
    run_at_login_toggle();
    EXPECT_TRUE(run_at_login_registered());
    wchar_t command[1024] = L"";
    DWORD size = sizeof command;
    RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Morvek.App.0",
                 RRF_RT_REG_SZ, nullptr, command, &size);
    EXPECT_EQ(narrow(command), format_text("\"%s\" app_silent=1", TSQ_GetProcessPath()));
    run_at_login_toggle();
    EXPECT_FALSE(run_at_login_registered());
}

TEST(RunAtLogin, APerUserInstallationLeavesTheMachinesStartAlone)
{
    const wchar_t *team_folder = L"C:\\ProgramData\\Morvek";
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, REGISTRY_KEY, REGISTRY_DATA_FOLDER, REG_SZ, team_folder,
                              static_cast<DWORD>((wcslen(team_folder) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ASSERT_TRUE(run_at_login_registered());
    run_at_login_toggle();
    run_at_login_toggle();
    EXPECT_EQ(reg_read_string(REGISTRY_KEY, REGISTRY_DATA_FOLDER, 1024), std::wstring{team_folder});
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, REGISTRY_KEY, REGISTRY_DATA_FOLDER);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Morvek.App.0");
}

TEST(WindowList, ApprovedComeFirstAndEachProgramOnce)
{
    const auto show = [](const wchar_t *title) {
        return Unique<HWND, DestroyWindow>{CreateWindowW(L"STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 99,
                                                         99, nullptr, nullptr, nullptr, nullptr)};
    };
    const std::array windows{show(L"Game"), show(L"Game")};
    ASSERT_EQ(json_text(whitelist_load(".")), "{}");
    const Json approved =
        json_parse(R"({"a": {"title": "Chess", "path": "C:\\chess.exe"}, "b": {"title": "No path"}})");

    std::vector<ApplicationEntry> entries = window_list(approved);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].approved && entries[0].title == "Chess");
    EXPECT_TRUE(!entries[1].approved && entries[1].title == "Game" && entries[1].process_id == GetCurrentProcessId());

    const auto approve = [&](const std::string &path) {
        TSQ_JSON *member = json_set_object(approved, path.c_str());
        json_set_string(member, "title", "Approved");
        json_set_string(member, "path", path);
    };
    approve(entries[1].path);
    EXPECT_EQ(window_list(approved).size(), 2u);
    for (int i = 0; i < 100; i++)
        approve(std::to_string(i));
    EXPECT_EQ(window_list(approved).size(), WINDOW_LIST_MAX);
}

TEST(WindowList, NoUnreadableListIsLost)
{
    const ApplicationEntry chess{true, 0, "Chess", "C:\\chess.exe"};
    const auto store_over = [&](const char *unreadable) {
        TSQ_WriteTextFile(WHITELIST_FILE, "%s", unreadable);
        EXPECT_TRUE(whitelist_store(".", chess));
        EXPECT_EQ(json_text(whitelist_load(".")), R"({"C:\\chess.exe":{"title":"Chess","path":"C:\\chess.exe"}})");
    };
    store_over(R"({"C:\\game.exe": {"title": "Ga)");
    store_over("[]");
    store_over("[]");
    EXPECT_EQ(read_file("whitelist.txt.bak"), R"({"C:\\game.exe": {"title": "Ga)");
    EXPECT_EQ(read_file("whitelist.txt.2.bak"), "[]");
    EXPECT_FALSE(TSQ_FileExists("whitelist.txt.3.bak"));
}

TEST(Os, FindsTheMainProcessOfAProgram)
{
    PROCESS_INFORMATION child{};
    STARTUPINFOW startup{.cb = sizeof startup};
    ASSERT_TRUE(CreateProcessW(widen(TSQ_GetProcessPath()).c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &child));
    const UniqueHandle process{child.hProcess}, thread{child.hThread};
    EXPECT_EQ(process_list("PROCESS_TEST.exe"), GetCurrentProcessId());
    EXPECT_EQ(process_list("absent.exe"), NO_PROCESS);
    TerminateProcess(process, 0);
}

TEST(Os, DeviceStates)
{
    constexpr GUID CLASS = {0x6d6f7276, 0x656b, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
    constexpr wchar_t IDS[] = L"Root\\Other\0Root\\Morvek\\Test\0";
    const Unique<HDEVINFO, SetupDiDestroyDeviceInfoList> list{SetupDiCreateDeviceInfoList(&CLASS, nullptr)};
    SP_DEVINFO_DATA device{.cbSize = sizeof device};
    ASSERT_TRUE(SetupDiCreateDeviceInfoW(list, L"MorvekTest", &CLASS, nullptr, nullptr, DICD_GENERATE_ID, &device));
    ASSERT_TRUE(SetupDiRegisterDeviceInfo(list, &device, 0, nullptr, nullptr, nullptr));
    const ScopeExit remove{[&] { SetupDiRemoveDevice(list, &device); }};
    SetupDiSetDeviceRegistryPropertyW(list, &device, SPDRP_HARDWAREID, reinterpret_cast<const BYTE *>(IDS), sizeof IDS);

    struct Case {
        ULONG status;
        ULONG problem;
        DeviceState state;
    };
    static Case current;
    const auto report = [](ULONG *status, ULONG *problem, DEVINST, ULONG) -> CONFIGRET {
        *status = current.status;
        *problem = current.problem;
        return CR_SUCCESS;
    };
    hook_export(L"cfgmgr32.dll", "CM_Get_DevNode_Status", +report);

    DeviceState state;
    for (Case each :
         {Case{DN_DRIVER_LOADED | DN_STARTED, 0, DeviceState::Running},
          Case{DN_DRIVER_LOADED, 0, DeviceState::NotStarted}, Case{DN_HAS_PROBLEM, 22, DeviceState::Disabled},
          Case{DN_HAS_PROBLEM, 14, DeviceState::RestartRequired}, Case{DN_HAS_PROBLEM, 10, DeviceState::Problem}}) {
        current = each;
        EXPECT_TRUE(device_get_state(CLASS, "Root\\Morvek\\Test", state));
        EXPECT_EQ(state, each.state);
    }
    EXPECT_FALSE(device_get_state(CLASS, "Root\\Morvek", state));
    EXPECT_EQ(state, DeviceState::NotInstalled);
}

} // namespace
