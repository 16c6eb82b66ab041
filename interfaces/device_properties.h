// A function of the configuration manager that MinGW's header lacks.
#pragma once

#include "tesqua/win32.h"

#include <cfgmgr32.h>

extern "C" __declspec(dllimport) CONFIGRET WINAPI CM_Get_Device_Interface_PropertyW(const wchar_t *interface_path,
                                                                                    const DEVPROPKEY *key,
                                                                                    DEVPROPTYPE *type, BYTE *buffer,
                                                                                    ULONG *size, ULONG flags);
