// The applications that a host's owner can approve for guests.
#pragma once

#include "tesqua/json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr const char *WHITELIST_FILE = "whitelist.txt";
constexpr size_t WINDOW_LIST_MAX = 64;

struct ApplicationEntry {
    bool approved = false;
    uint32_t process_id = 0; // 0 for an approved one.
    std::string title;
    std::string path;
};

// An empty object when the file is missing or holds no JSON object.
Json whitelist_load(const char *folder);

// Adds the application to the file, or removes it when it is not approved. A file that cannot be read is first copied
// to whitelist.txt.bak, or to whitelist.txt.N.bak (N from 2) when an earlier copy is there, unless one holds the same;
// when that fails it stays as it is.
bool whitelist_store(const char *folder, const ApplicationEntry &application);

// The approved applications, then those that show a window now; at most WINDOW_LIST_MAX.
std::vector<ApplicationEntry> window_list(const TSQ_JSON *approved);
