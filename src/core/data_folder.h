// Where the application keeps its state. Needs neither the settings nor the log.
#pragma once

#include <atomic>
#include <optional>
#include <string>

struct TSQ_JSON;

constexpr const char *APPDATA_FILE = "appdata.json";

// None of these is resolved or ends in a separator.
std::string program_folder(); // Where the installer puts the programs.
// The same, but only when the system names its program-files folder; the service runs nothing without it.
std::optional<std::string> known_program_folder();
std::string skel_folder();         // Inside it: what a new data folder starts with.
std::string machine_wide_folder(); // The data folder of a machine-wide installation.
std::string appdata_folder();      // %APPDATA%, or "." when that is not set.
std::string per_user_folder();     // The data folder inside it.

// Whether the installer chose the machine-wide data folder.
bool setup_use_program_data();

// What appdata.json says of the main library.
struct AppData {
    std::string so_name;
    std::string hash;
};

std::optional<AppData> appdata_from_json(const TSQ_JSON *json);
std::optional<AppData> appdata_read(const char *folder);

// Whether this is the plain name of a library, which cannot lead out of its folder.
bool is_library_name(const std::string &name);

// Whether the folder holds the library that its appdata.json names, with the stated hash.
bool appdata_folder_valid(const char *folder);

// For a start without the loader: the real path of the first valid one of `current_folder`, the machine-wide folder (if
// the installer chose it) and the user's.
std::optional<std::string> data_folder_choose(const char *current_folder);

// Sets the two flags below for the folder that the loader passed, and restricts the machine-wide folder.
void data_folder_adopt(const char *folder);

// Leaves the machine-wide folder to LocalSystem and administrators, but for what a user's loader reads. Needs the
// rights of either. False when any of it failed.
bool machine_folder_restrict(const char *folder);

extern std::atomic<bool> data_folder_is_machine_wide;
extern std::atomic<bool> machine_folder_grants_delete;

bool acl_everyone_has_delete(const char *folder);

// Whether replacing the file would lose anything. In doubt, it would.
bool file_holds_data(const std::string &path);
