// The processes of all sessions, as they were at one moment, and the main one of a program among them.
#pragma once

#include "tesqua/win32.h"

#include <tlhelp32.h>

#include <cstdint>
#include <vector>

// Empty when Windows refuses the snapshot.
std::vector<PROCESSENTRY32W> running_processes();

constexpr uint32_t NO_PROCESS = 0xFFFFFFFF;

// The main process of a program: of those with this executable name whose parent has another, the one with the most
// children.
uint32_t process_list(const char *executable);
