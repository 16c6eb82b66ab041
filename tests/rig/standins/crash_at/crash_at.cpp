// Makes the program fault at one call of the timer-resolution functions, which an SDK instance makes as it is created
// and destroyed, so that a test can crash it while it starts or stops. RIG_CRASH_AT is "timeBeginPeriod N" or
// "timeEndPeriod N": the Nth call of that function, counted from 1, raises an access violation on the caller's thread.

#include "hook.h"

#include <mmsystem.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using TimerFunc = MMRESULT WINAPI(UINT);

struct Target {
    const char *name;
    TimerFunc *real = nullptr;
    std::atomic<int> calls_left = 0;
};

Target begin{"timeBeginPeriod"}, end{"timeEndPeriod"};

MMRESULT pass_or_fault(Target &target, UINT period)
{
    if (--target.calls_left == 0)
        RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
    return target.real(period);
}

MMRESULT WINAPI begin_period(UINT period)
{
    return pass_or_fault(begin, period);
}

MMRESULT WINAPI end_period(UINT period)
{
    return pass_or_fault(end, period);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;

    const char *wanted = getenv("RIG_CRASH_AT");
    char name[32] = "";
    int call = 0;
    if (!wanted || sscanf(wanted, "%31s %d", name, &call) != 2 || call < 1)
        contract_broken("RIG_CRASH_AT must name a timer function and a call");
    Target *target = strcmp(name, begin.name) == 0 ? &begin : strcmp(name, end.name) == 0 ? &end : nullptr;
    if (!target)
        contract_broken("no such timer function: %s", name);
    target->calls_left = call;
    begin.real = hook_export(L"winmm.dll", begin.name, begin_period);
    end.real = hook_export(L"winmm.dll", end.name, end_period);
    return TRUE;
}
