// What the process asks of the operating system: console, names and versions, run at logon, the shell, libraries and
// the crash hook. Failures are logged. Texts are scratch text (memory.h). Any thread, unless noted.
#pragma once

#include "tesqua/own.h"

#include <cstdint>

// A platform word is one of these, the major version in bits 8 to 15 and the minor version in bits 0 to 7.
constexpr uint32_t TSQ_OS_WINDOWS = 0x01000000;
constexpr uint32_t TSQ_OS_MACOS = 0x02000000;
constexpr uint32_t TSQ_OS_ANDROID = 0x04000000;
constexpr uint32_t TSQ_OS_LINUX = 0x08000000;
constexpr uint32_t TSQ_OS_WEB = 0x10000000;
constexpr uint32_t TSQ_OS_IOS = 0x20000000;
constexpr uint32_t TSQ_OS_TVOS = 0x40000000;
constexpr uint32_t TSQ_OS_MASK = 0xFF000000;

constexpr uint32_t platform_major(uint32_t platform)
{
    return platform >> 8 & 0xFF;
}

constexpr uint32_t platform_minor(uint32_t platform)
{
    return platform & 0xFF;
}

uint32_t TSQ_GetPlatform();
// 0 when it is not known.
uint32_t TSQ_GetPlatformBuild();
// Such as "Windows 10" or "Windows 6.1".
const char *TSQ_GetPlatformString(uint32_t platform);
const char *TSQ_GetHostname();
const char *TSQ_GetProcessPath();

// Main thread, at start-up.
void TSQ_OpenConsole(const char *title);
void TSQ_HideConsole();

// The Run entry of the user the thread acts as. Pass the path unquoted; a null path removes the entry; args may be
// null.
bool TSQ_GetRunOnStartup(const char *name);
bool TSQ_SetRunOnStartup(const char *name, const char *path, const char *args);

// Opens a URL or file with its handler, without waiting; as another user when token (a HANDLE) is not null.
bool TSQ_HandleProtocol(const char *uri, void *token);

struct TSQ_SO;
const char *TSQ_GetSOExtension();
TSQ_SO *TSQ_SOLoad(const char *file_name);
void *TSQ_SOGetSymbol(TSQ_SO *library, const char *name);
void TSQ_SOUnload(TSQ_SO **library);

using SharedLibrary = Unique<TSQ_SO *, TSQ_SOUnload>;

// requested is true for an interrupt or terminate signal and false for a crash. The process ends afterwards.
using TSQ_CrashFunc = void (*)(bool requested, void *opaque);

// Main thread. A null func puts the earlier handlers back, as does unloading the module.
void TSQ_SetCrashFunc(TSQ_CrashFunc func, void *opaque);
