// The loader's choice of a data folder, and the seeding of a new one from the installation.
#pragma once

#include "core/data_folder.h"

#include <string>

// Real paths that end in a separator.
struct FolderCandidates {
    std::string current;
    std::string machine_wide;
    std::string per_user;
};

// To be taken before the current folder changes.
FolderCandidates folder_candidates();

enum class FolderState {
    Ready,
    CannotSeed, // It cannot be locked for seeding, or the user that it is meant for cannot write there.
    NoLibrary,  // Even after seeding it has no valid appdata.json.
};

struct DataFolder {
    FolderState state;
    std::string path;
    AppData appdata;
};

DataFolder data_folder_prepare(const FolderCandidates &candidates);
