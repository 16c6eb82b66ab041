// The secure attention sequence. Windows ignores the call unless the policy allows it, so the journal gets both.
#include "logon.h"

extern "C" __declspec(dllexport) void WINAPI SendSAS(BOOL as_user)
{
    DWORD policy = 0;
    DWORD size = sizeof policy;
    RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
                 L"SoftwareSASGeneration", RRF_RT_REG_DWORD, nullptr, &policy, &size);
    journal("sas\tas_user=%d\tpolicy=%lu", as_user, policy);
}
