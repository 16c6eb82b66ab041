#include "core/data_folder.h"

#include "core/real_path.h"
#include "tesqua/crypto.h"
#include "tesqua/file.h"
#include "tesqua/json.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <filesystem>
#include <vector>

std::atomic<bool> data_folder_is_machine_wide = false;
std::atomic<bool> machine_folder_grants_delete = false;

namespace {

constexpr const char *PRODUCT_FOLDER = "Morvek";
constexpr const char *DEFAULT_PROGRAM_FILES = "C:\\Program Files";

// The list lies inside the descriptor.
struct Dacl {
    LocalPtr<void> descriptor;
    ACL *list = nullptr;

    bool read(const std::wstring &folder)
    {
        return GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                                     nullptr, descriptor.put()) == ERROR_SUCCESS;
    }
};

TRUSTEE_W everyone()
{
    static SID world{SID_REVISION, 1, {SECURITY_WORLD_SID_AUTHORITY}, {SECURITY_WORLD_RID}};
    return {nullptr, NO_MULTIPLE_TRUSTEE, TRUSTEE_IS_SID, TRUSTEE_IS_WELL_KNOWN_GROUP,
            reinterpret_cast<wchar_t *>(&world)};
}

// The program runs there as LocalSystem, and administrators install and provision it: both may do anything. A user's
// loader reads the folder, appdata.json and the library before it hands the start to the service, and nothing more.
// An owner's implied right to change the list goes too, so that a user who made the folder or a file in it first
// keeps no hold on it.
constexpr const wchar_t *MACHINE_FOLDER_ACCESS =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;BU)(A;OICI;0x1200a9;;;OW)";
constexpr const wchar_t *USERS_READ_ACCESS = L"D:(A;;0x1200a9;;;BU)";

struct Descriptor {
    LocalPtr<void> descriptor;
    ACL *list = nullptr;

    explicit Descriptor(const wchar_t *sddl)
    {
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor.put(), nullptr))
            GetSecurityDescriptorDacl(descriptor.get(), &present, &list, &defaulted);
    }
};

bool set_access(const std::string &path, SECURITY_INFORMATION what, ACL *list)
{
    std::wstring name = widen(path);
    return list && SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | what, nullptr,
                                         nullptr, list, nullptr) == ERROR_SUCCESS;
}

// What is in the folder keeps only what it inherits, which drops whatever a planter gave it.
bool inherit_only(const std::string &path)
{
    ACL empty;
    return InitializeAcl(&empty, sizeof empty, ACL_REVISION) &&
           set_access(path, UNPROTECTED_DACL_SECURITY_INFORMATION, &empty);
}

bool grant_users_read(const std::string &path)
{
    const Descriptor users{USERS_READ_ACCESS};
    return set_access(path, UNPROTECTED_DACL_SECURITY_INFORMATION, users.list);
}

} // namespace

std::optional<std::string> known_program_folder()
{
    const std::string programs = TSQ_GetDir(TSQ_Dir::ProgramFiles);
    if (programs == ".")
        return std::nullopt;
    return join_path(programs, PRODUCT_FOLDER);
}

std::string program_folder()
{
    // The installer's own default, for a system that will not say where its programs are.
    return known_program_folder().value_or(join_path(DEFAULT_PROGRAM_FILES, PRODUCT_FOLDER));
}

std::string skel_folder()
{
    return join_path(program_folder(), "skel");
}

std::string machine_wide_folder()
{
    return join_path(TSQ_GetDir(TSQ_Dir::ProgramData), PRODUCT_FOLDER);
}

std::string appdata_folder()
{
    const wchar_t *folder = _wgetenv(L"APPDATA");
    return folder ? narrow(folder) : ".";
}

std::string per_user_folder()
{
    return join_path(appdata_folder(), PRODUCT_FOLDER);
}

bool setup_use_program_data()
{
    const Json setup{TSQ_JSONReadFile(join_path(program_folder(), "setup.json").c_str())};
    return json_bool(setup, "useProgramData").value_or(false);
}

std::optional<AppData> appdata_from_json(const TSQ_JSON *json)
{
    char so_name[256];
    char hash[TSQ_SHA256_HEX_SIZE];
    if (!json_copy_string(json, "so_name", so_name) || !json_copy_string(json, "hash", hash))
        return std::nullopt;
    return AppData{so_name, hash};
}

std::optional<AppData> appdata_read(const char *folder)
{
    return appdata_from_json(Json{TSQ_JSONReadFile(join_path(folder, APPDATA_FILE).c_str())});
}

bool is_library_name(const std::string &name)
{
    // A colon would name a stream inside another file.
    return name.find_first_of("\\/:") == name.npos && name.find('.') != name.npos &&
           TSQ_Strcasecmp(TSQ_GetFileExtension(name.c_str()), "dll") == 0;
}

bool appdata_folder_valid(const char *folder)
{
    const std::optional<AppData> stated = appdata_read(folder);
    return stated && file_sha256_hex(join_path(folder, stated->so_name).c_str()) == stated->hash;
}

std::optional<std::string> data_folder_choose(const char *current_folder)
{
    std::vector<std::string> candidates{current_folder};
    if (setup_use_program_data())
        candidates.push_back(machine_wide_folder());
    candidates.push_back(per_user_folder());

    for (const std::string &candidate : candidates)
        if (std::string folder = resolve_real_path(candidate.c_str()); appdata_folder_valid(folder.c_str()))
            return folder;
    return std::nullopt;
}

void data_folder_adopt(const char *folder)
{
    const bool machine_wide = folder == resolve_real_path(machine_wide_folder().c_str()) + '\\';
    if (machine_wide)
        machine_folder_restrict(folder);
    data_folder_is_machine_wide = machine_wide;
    machine_folder_grants_delete = machine_wide && acl_everyone_has_delete(folder);
}

bool machine_folder_restrict(const char *folder)
{
    const Descriptor access{MACHINE_FOLDER_ACCESS};
    if (!set_access(folder, PROTECTED_DACL_SECURITY_INFORMATION, access.list))
        return false;

    bool all = true;
    FileList entries{TSQ_GetFileList(folder, nullptr)};
    for (const TSQ_FileDesc &entry : *entries)
        if (strcmp(entry.name, ".") != 0 && strcmp(entry.name, "..") != 0)
            all &= inherit_only(entry.path);
    if (const std::optional<AppData> appdata = appdata_read(folder)) {
        all &= grant_users_read(join_path(folder, APPDATA_FILE));
        if (is_library_name(appdata->so_name))
            all &= grant_users_read(join_path(folder, appdata->so_name));
    }
    return all;
}

bool acl_everyone_has_delete(const char *folder)
{
    Dacl dacl;
    TRUSTEE_W trustee = everyone();
    ACCESS_MASK rights = 0;
    return dacl.read(widen(folder)) && dacl.list &&
           GetEffectiveRightsFromAclW(dacl.list, &trustee, &rights) == ERROR_SUCCESS && (rights & DELETE);
}

bool file_holds_data(const std::string &path)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(widen(path), error);
    return error ? error != std::errc::no_such_file_or_directory : size > 0;
}
