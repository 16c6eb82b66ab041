#include "folders.h"

#include "core/path_lock.h"
#include "core/process.h"
#include "core/real_path.h"
#include "tesqua/file.h"
#include "tesqua/text.h"

namespace {

std::string real_folder(const std::string &path)
{
    return resolve_real_path(path.c_str()) + '\\';
}

bool can_add_files(const std::string &folder)
{
    return UniqueFile{CreateFileW(widen(folder).c_str(), FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
}

bool seed(const std::string &folder)
{
    TSQ_Mkdir(folder.c_str());
    UniqueFile lock = lock_path(folder.c_str(), LockLinks::Refuse, LockSharing::Read);
    if (!lock)
        return false;

    // appdata.json goes last, so that a folder whose seeding was cut short is seeded again.
    std::string skel = skel_folder();
    FileList files{TSQ_GetFileList(skel.c_str(), nullptr)};
    for (const TSQ_FileDesc &file : *files)
        if (!file.is_folder && TSQ_Strcasecmp(file.name, APPDATA_FILE) != 0)
            TSQ_CopyFile(file.path, (folder + file.name).c_str());
    TSQ_CopyFile(join_path(skel, APPDATA_FILE).c_str(), (folder + APPDATA_FILE).c_str());
    return true;
}

DataFolder open_or_seed(const std::string &folder)
{
    std::optional<AppData> appdata = appdata_read(folder.c_str());
    if (!appdata) {
        if (!seed(folder))
            return {FolderState::CannotSeed};
        appdata = appdata_read(folder.c_str());
    }
    return appdata ? DataFolder{FolderState::Ready, folder, *appdata} : DataFolder{FolderState::NoLibrary};
}

// A user decides where their folder leads. LocalSystem must not write for them where they could not write themselves.
DataFolder open_for_session_user(const std::string &folder)
{
    AsConsoleUser user;
    if (!user)
        return {FolderState::CannotSeed};
    DataFolder opened = open_or_seed(folder);
    return opened.state != FolderState::Ready || can_add_files(folder) ? opened : DataFolder{FolderState::CannotSeed};
}

} // namespace

FolderCandidates folder_candidates()
{
    return {real_folder(TSQ_GetDir(TSQ_Dir::Current)), real_folder(machine_wide_folder()),
            real_folder(per_user_folder())};
}

DataFolder data_folder_prepare(const FolderCandidates &candidates)
{
    if (std::optional<AppData> appdata = appdata_read(candidates.current.c_str()))
        return {FolderState::Ready, candidates.current, *appdata};
    if (setup_use_program_data())
        return open_or_seed(candidates.machine_wide);
    return process_is_system() ? open_for_session_user(candidates.per_user) : open_or_seed(candidates.per_user);
}
