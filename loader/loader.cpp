// morvekd: finds the main library in the data folder, checks it, and runs it again for as long as it asks to be
// reloaded. Nothing is remembered between two loads, so an update takes effect with the next one.
#include "core/entry.h"
#include "core/path_lock.h"
#include "core/signer.h"
#include "folders.h"
#include "operator.h"
#include "tesqua/app.h"
#include "tesqua/crypto.h"
#include "tesqua/file.h"
#include "tesqua/system.h"
#include "tesqua/text.h"

#include <shellapi.h>

#include <cstdio>

namespace {

constexpr const char *LOADER_ARGUMENT = "LOADER_V12";

struct Arguments {
    int32_t count = 0;
    char *values[MAX_ARGUMENTS + 1] = {};

    void append(std::string_view text)
    {
        if (count < MAX_ARGUMENTS)
            argument_set(values[count++], text);
    }

    ~Arguments()
    {
        for (char *&value : values)
            argument_free(value);
    }
};

// The exit code keeps the service from starting the program again, only to show the same box.
int32_t refuse(const char *title)
{
    TSQ_MessageBox(title,
                   "Morvek is either out of date or corrupt. Please try reinstalling from " MORVEK_SITE_HOST ".");
    return EXIT_CODE_DONE;
}

int32_t cannot_load()
{
    std::string reason = TSQ_GetLog();
    puts(reason.c_str());
    TSQ_MessageBox("Cannot load Morvek",
                   "Error:\n%s\n\nThis version of Morvek appears to be incompatible with your machine.\n"
                   "Please contact support.",
                   reason.c_str());
    return EXIT_CODE_NO_LIBRARY;
}

// Ends that will not mend themselves at the next start, so that the user is told which file is wanting.
int32_t lacking(const char *text, const std::string &path)
{
    printf("%s: %s\n", text, path.c_str());
    TSQ_MessageBox("Cannot load Morvek", "%s:\n%s\n\nPlease try reinstalling from " MORVEK_SITE_HOST ".", text,
                   path.c_str());
    return EXIT_CODE_NO_LIBRARY;
}

// A loader that is not signed itself is a developer's, and loads what it is given.
bool signer_is_acceptable(const std::string &library)
{
    return !verify_signer_key_utf8(TSQ_GetProcessPath(), SignerMode::Any) ||
           verify_signer_key_utf8(library.c_str(), SignerMode::Any);
}

int32_t run_library(const DataFolder &folder, Arguments &arguments)
{
    // The locks keep the file that was checked in place until it is loaded.
    UniqueFile folder_lock = lock_path(folder.path.c_str(), LockLinks::Refuse, LockSharing::Read);
    if (!is_library_name(folder.appdata.so_name) || !folder_lock)
        return refuse("File System Error - Lock");
    auto ancestor_locks = lock_path_ancestors(folder.path.c_str());
    if (!ancestor_locks)
        return refuse("File System Error - Recursive");

    std::string path = folder.path + folder.appdata.so_name;
    UniqueFile library_lock = lock_path(path.c_str(), LockLinks::Refuse, LockSharing::Read);
    std::optional<std::string> hash = library_lock ? file_sha256_hex(path.c_str()) : std::nullopt;
    if (!hash && !TSQ_FileExists(path.c_str()))
        return lacking("appdata.json names a library that is not there", path);
    // A scanner, or an update that is being written, may hold the file for a moment.
    if (!hash)
        return EXIT_CODE_NO_LIBRARY_YET;
    if (!signer_is_acceptable(path))
        return refuse("Signature Failure");

    SharedLibrary library{TSQ_SOLoad(path.c_str())};
    ancestor_locks.reset();
    if (!library)
        return cannot_load();
    auto *entry = reinterpret_cast<EntryFunc *>(TSQ_SOGetSymbol(library, "wx_main"));
    return entry ? entry(&arguments.count, arguments.values, folder.path.c_str(), hash->c_str())
                 : EXIT_CODE_NO_LIBRARY_YET;
}

int32_t load_once(const FolderCandidates &candidates, Arguments &arguments)
{
    DataFolder folder = data_folder_prepare(candidates);
    if (folder.state == FolderState::CannotSeed)
        return refuse("File System Error - Skel");
    if (folder.state == FolderState::NoLibrary)
        return lacking("The program folder's skel holds no appdata.json that names a library", skel_folder());
    return run_library(folder, arguments);
}

int32_t loader_main(int count, const wchar_t *const *words)
{
    FolderCandidates candidates = folder_candidates();
    restrict_library_search();

    Arguments arguments;
    for (int i = 0; i < count; i++)
        arguments.append(narrow(words[i]));
    arguments.append(LOADER_ARGUMENT);

    int32_t result = EXIT_CODE_RELOAD;
    while (result == EXIT_CODE_RELOAD)
        result = load_once(candidates, arguments);
    return result;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, char *, int)
{
    int count = 0;
    LocalPtr<wchar_t *> words{CommandLineToArgvW(GetCommandLineW(), &count)};
    return loader_main(count, words);
}
