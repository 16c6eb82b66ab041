// Starting the loader as LocalSystem on a user's desktop, and putting its update into place beforehand.
#pragma once

#include "core/process.h"
#include "tesqua/win32.h"

#include <string>

struct Launch {
    std::wstring command_line;
    std::wstring appdata;       // The value of the process's APPDATA.
    DWORD session = NO_SESSION; // Without one, the console's.
};

// Empty when the loader is not ours, or there is no console session whose logon process could lend its token.
UniqueHandle launch_app(const std::string &loader, const Launch &launch);

// Whether a new loader with our signature waits beside the present one.
bool update_pending(const std::string &loader);

// Waits up to ten seconds for the loader to fall out of use, and then replaces it.
void apply_update(const std::string &loader);
