// The processes of all sessions, as they were at one moment.
#pragma once

#include "tesqua/win32.h"

#include <tlhelp32.h>

#include <vector>

// Empty when Windows refuses the snapshot.
std::vector<PROCESSENTRY32W> running_processes();
