// Makes the program fault at one call of a function that it makes as a service starts or stops, so that a test can
// crash it there: the timer-resolution functions, which an SDK instance calls as it is created and destroyed, and the
// close of a WebSocket, which signaling makes as it stops. RIG_CRASH_AT is "FUNCTION N": the Nth call of that function,
// counted from 1, raises an access violation on the caller's thread.

#include "hook.h"

#include <mmsystem.h>
#include <winhttp.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using TimerFunc = MMRESULT WINAPI(UINT);
using CloseFunc = DWORD WINAPI(HINTERNET, USHORT, void *, DWORD);

std::atomic<int> calls_left = 0;
char wanted_name[32] = "";

void fault_at(const char *name)
{
    if (strcmp(name, wanted_name) == 0 && --calls_left == 0)
        RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
}

TimerFunc *real_begin, *real_end;
CloseFunc *real_close;

MMRESULT WINAPI begin_period(UINT period)
{
    fault_at("timeBeginPeriod");
    return real_begin(period);
}

MMRESULT WINAPI end_period(UINT period)
{
    fault_at("timeEndPeriod");
    return real_end(period);
}

DWORD WINAPI close_web_socket(HINTERNET socket, USHORT status, void *reason, DWORD length)
{
    fault_at("WinHttpWebSocketClose");
    return real_close(socket, status, reason, length);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;

    const char *wanted = getenv("RIG_CRASH_AT");
    int call = 0;
    if (!wanted || sscanf(wanted, "%31s %d", wanted_name, &call) != 2 || call < 1)
        contract_broken("RIG_CRASH_AT must name a function and a call");
    if (strcmp(wanted_name, "timeBeginPeriod") != 0 && strcmp(wanted_name, "timeEndPeriod") != 0 &&
        strcmp(wanted_name, "WinHttpWebSocketClose") != 0)
        contract_broken("no such function: %s", wanted_name);
    calls_left = call;
    real_begin = hook_export(L"winmm.dll", "timeBeginPeriod", begin_period);
    real_end = hook_export(L"winmm.dll", "timeEndPeriod", end_period);
    real_close = hook_export(L"winhttp.dll", "WinHttpWebSocketClose", close_web_socket);
    return TRUE;
}
