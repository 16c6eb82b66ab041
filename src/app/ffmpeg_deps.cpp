#include "app/ffmpeg_deps.h"

#include "client/decode/ffmpeg.h"
#include "core/data_folder.h"
#include "core/path_lock.h"
#include "core/process.h"
#include "core/signer.h"
#include "tesqua/file.h"
#include "tesqua/system.h"

namespace {

constexpr const char *DEPS_FOLDER = "deps";

const char *deps_data_folder;

// A copy that differs from the installed one, as after a change of signing key, is replaced by it.
void copy_installed_files(const std::string &from, const std::string &to)
{
    const FileList files{TSQ_GetFileList(from.c_str(), nullptr)};
    for (const TSQ_FileDesc &file : *files) {
        const std::string target = join_path(to, file.name);
        if (file.name[0] == '.')
            continue;
        if (file.is_folder) {
            copy_installed_files(file.path, target);
        } else if (const auto content = read_file(file.path); content && read_file(target.c_str()) != content) {
            TSQ_Mkdir(to.c_str());
            TSQ_WriteFile(target.c_str(), content->data(), content->size());
        }
    }
}

TSQ_SO *ffmpeg_deps_load(const char *component, const char *version, const char *file_name)
{
    AsConsoleUser user{false};
    std::string folder = join_path(join_path(join_path(deps_data_folder, DEPS_FOLDER), component), version);
    std::string path = join_path(folder, file_name);

    // The locks keep the file that was checked in place until it is loaded.
    auto folder_locks = lock_path_ancestors(folder.c_str());
    if (!folder_locks)
        return nullptr;
    UniqueFile file_lock = lock_path(path.c_str(), LockLinks::Refuse, LockSharing::Read);
    if (!file_lock || !verify_signer_key_utf8(path.c_str(), SignerMode::Release))
        return nullptr;
    return TSQ_SOLoad(path.c_str());
}

} // namespace

void ffmpeg_deps_install(const char *data_folder)
{
    // The loader seeds no folders, and an installer cannot reach the data folders of users yet to come.
    if (const AsConsoleUser user{false}; user)
        copy_installed_files(join_path(skel_folder(), DEPS_FOLDER), join_path(data_folder, DEPS_FOLDER));

    deps_data_folder = data_folder;
    ffmpeg_set_module_fetch(ffmpeg_deps_load);
}
