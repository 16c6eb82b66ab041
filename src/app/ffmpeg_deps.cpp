#include "app/ffmpeg_deps.h"

#include "client/decode/ffmpeg.h"
#include "core/path_lock.h"
#include "core/process.h"
#include "core/signer.h"
#include "tesqua/file.h"
#include "tesqua/system.h"

namespace {

const char *deps_data_folder;

TSQ_SO *ffmpeg_deps_load(const char *component, const char *version, const char *file_name)
{
    AsConsoleUser user{false};
    std::string folder = join_path(join_path(join_path(deps_data_folder, "deps"), component), version);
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
    deps_data_folder = data_folder;
    ffmpeg_set_module_fetch(ffmpeg_deps_load);
}
