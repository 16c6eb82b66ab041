// Hooks: file_security
#include "core/data_folder.h"
#include "core/path_lock.h"
#include "core/real_path.h"
#include "core/reparse.h"
#include "tesqua/file.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;

// The substitute name is "S" and comes first.
std::vector<uint8_t> reparse_data(uint32_t tag, std::wstring_view name, uint32_t flags = 0)
{
    const bool has_flags = tag == REPARSE_TAG_SYMLINK;
    std::vector<uint8_t> data(18 + 4 * has_flags + 2 * name.size());
    ByteWriter out{data};
    out.u32le(tag);
    for (size_t field : {data.size() - 8, size_t{0}, size_t{0}, size_t{2}, size_t{2}, 2 * name.size()})
        out.u16le(static_cast<uint16_t>(field));
    if (has_flags)
        out.u32le(flags);
    out.u16le('S');
    for (wchar_t unit : name)
        out.u16le(unit);
    return data;
}

constexpr const char *MAIN_DLL_JSON =
    R"({"so_name":"main.dll","hash":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"})";

struct UsersRights {
    ACCESS_MASK groups = 0; // Through the groups that every signed-in user is in.
    ACCESS_MASK owner = 0;  // Through owning it, as whoever made it does.
};

// What an account that is neither LocalSystem nor an administrator may do to a file, as its access list says.
UsersRights users_rights(const std::string &path)
{
    LocalPtr<void> descriptor;
    ACL *list = nullptr;
    if (GetNamedSecurityInfoW(widen(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                              nullptr, descriptor.put()) != ERROR_SUCCESS ||
        !list)
        return {FILE_ALL_ACCESS, FILE_ALL_ACCESS};

    UsersRights rights{.owner = READ_CONTROL | WRITE_DAC};
    bool owner_rights_given = false;
    for (DWORD i = 0; i < list->AceCount; i++) {
        ACCESS_ALLOWED_ACE *ace = nullptr;
        if (!GetAce(list, i, reinterpret_cast<void **>(&ace)) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
            (ace->Header.AceFlags & INHERIT_ONLY_ACE))
            continue;
        PSID sid = &ace->SidStart;
        for (WELL_KNOWN_SID_TYPE group : {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid, WinInteractiveSid})
            if (IsWellKnownSid(sid, group))
                rights.groups |= ace->Mask;
        if (IsWellKnownSid(sid, WinCreatorOwnerRightsSid))
            rights.owner = (owner_rights_given ? rights.owner : 0) | ace->Mask;
        owner_rights_given |= IsWellKnownSid(sid, WinCreatorOwnerRightsSid);
    }
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    MapGenericMask(&rights.groups, &mapping);
    MapGenericMask(&rights.owner, &mapping);
    return rights;
}

std::string here(const char *name)
{
    return join_path(TSQ_GetDir(TSQ_Dir::Current), name);
}

TEST(Reparse, ReadsLinksAndRefusesNamesOutsideTheData)
{
    const ReparseLink mount = parse_reparse_link(reparse_data(REPARSE_TAG_MOUNT_POINT, L"D:\\data")).value();
    EXPECT_EQ(mount.name, L"D:\\data");
    EXPECT_FALSE(mount.relative);

    std::vector<uint8_t> data = reparse_data(REPARSE_TAG_SYMLINK, L"..\\real", 1);
    const ReparseLink link = parse_reparse_link(data).value();
    EXPECT_EQ(reparse_target_join("C:\\a\\b\\link", link.relative, narrow(link.name)), "C:\\a\\real");

    for (size_t size = 0; size < data.size(); size++)
        EXPECT_FALSE(parse_reparse_link(Bytes{data}.first(size))) << size;
    for (size_t offset_or_length : {12, 14}) {
        std::vector<uint8_t> bad = data;
        bad[offset_or_length] += 2;
        EXPECT_FALSE(parse_reparse_link(bad));
    }
    EXPECT_FALSE(parse_reparse_link(reparse_data(IO_REPARSE_TAG_DEDUP, L"x")));
}

TEST(Reparse, FollowsChainsAndGivesUpOnCycles)
{
    const std::map<std::string, std::string> links = {
        {"C:\\home", "D:\\users\\"}, {"D:\\users\\me", "E:\\me"}, {"E:\\me\\file", "F:\\file"},
        {"C:\\ping", "C:\\pong"},    {"C:\\pong", "C:\\ping"},    {"C:\\deeper", "C:\\deeper\\x"},
    };
    const LinkReader target_of = [&](const std::string &path) {
        return links.contains(path) ? std::optional{links.at(path)} : std::nullopt;
    };
    EXPECT_EQ(follow_links("C:\\home\\me\\data", target_of), "E:\\me\\data");
    EXPECT_EQ(follow_links("C:\\home\\me\\file", target_of), "F:\\file");
    EXPECT_EQ(follow_links("C:\\homestead", target_of), "C:\\homestead");
    EXPECT_FALSE(follow_links("C:\\ping\\data", target_of));
    EXPECT_FALSE(follow_links("C:\\deeper", target_of));
}

TEST(RealPath, IsAbsoluteWithoutTrailingSeparator)
{
    EXPECT_EQ(resolve_real_path("missing/../Bücher\\\\"), here("Bücher"));
    EXPECT_EQ(resolve_real_path("\\\\server\\share\\data"), "\\\\server\\share\\data");
}

TEST(PathLock, KeepsFilesAndFoldersInPlace)
{
    fs::create_directories("outer/inner");
    std::ofstream{"outer/library.dll"} << "code";
    {
        const UniqueFile lock = lock_path("outer\\library.dll", LockLinks::Refuse, LockSharing::Read);
        ASSERT_TRUE(lock);
        EXPECT_EQ(read_file("outer\\library.dll"), "code");
        EXPECT_FALSE(std::ofstream{"outer/library.dll"});
        EXPECT_FALSE(DeleteFileW(L"outer\\library.dll"));
        const std::atomic<bool> stop = true;
        EXPECT_FALSE(lock_file_exclusive("outer\\library.dll", &stop));
    }
    EXPECT_TRUE(lock_file_exclusive("outer\\library.dll", nullptr));

    const std::string inner = here("outer\\inner");
    auto locks = lock_path_ancestors((inner + '\\').c_str());
    ASSERT_TRUE(locks);
    EXPECT_EQ(std::ssize(*locks), std::ranges::count(inner, '\\'));
    EXPECT_FALSE(MoveFileW(L"outer", L"moved"));
    locks.reset();
    EXPECT_FALSE(lock_path_ancestors(here("outer\\missing").c_str()));
    EXPECT_FALSE(lock_path_ancestors("outer"));
    EXPECT_TRUE(MoveFileW(L"outer", L"moved"));
}

TEST(DataFolder, FirstCandidateWhoseLibraryHasTheStatedHashIsChosen)
{
    for (const char *folder : {"current", "roaming/Morvek"}) {
        fs::create_directories(folder);
        std::ofstream{fs::path{folder} / "main.dll"} << "abc";
        std::ofstream{fs::path{folder} / APPDATA_FILE}
            << R"({"so_name":"main.dll","hash":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"})";
    }
    _wputenv_s(L"APPDATA", widen(here("roaming")).c_str());
    EXPECT_EQ(data_folder_choose("current"), here("current"));
    std::ofstream{"current/main.dll"} << "abd";
    EXPECT_EQ(data_folder_choose("current"), here("roaming\\Morvek"));
    fs::remove("roaming/Morvek/main.dll");
    EXPECT_FALSE(data_folder_choose("current"));
}

TEST(DataFolder, MachineWideFolderIsKnownByItsExactPath)
{
    data_folder_adopt((machine_wide_folder() + '\\').c_str());
    EXPECT_TRUE(data_folder_is_machine_wide);
    data_folder_adopt(machine_wide_folder().c_str());
    EXPECT_FALSE(data_folder_is_machine_wide);
    EXPECT_FALSE(machine_folder_grants_delete);
}

// Another local user, who may have made the folder or planted a file in it, must neither read the session nor change
// anything that the program, running as LocalSystem, reads.
TEST(DataFolder, OtherUsersMayOnlyReadWhatTheirLoaderNeedsInTheMachineWideFolder)
{
    const fs::path folder = widen(machine_wide_folder());
    fs::create_directories(folder);
    std::ofstream{folder / "main.dll"} << "abc";
    std::ofstream{folder / APPDATA_FILE} << MAIN_DLL_JSON;
    std::ofstream{folder / "user.bin"} << "sealed";
    std::ofstream{folder / "config.json"} << "planted";
    LocalPtr<void> open_to_all;
    BOOL present = FALSE, defaulted = FALSE;
    ACL *list = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)", SDDL_REVISION_1,
                                                                     open_to_all.put(), nullptr) &&
                GetSecurityDescriptorDacl(open_to_all.get(), &present, &list, &defaulted));
    std::wstring planted = (folder / "config.json").wstring();
    ASSERT_EQ(SetNamedSecurityInfoW(planted.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    list, nullptr),
              ERROR_SUCCESS);

    data_folder_adopt((resolve_real_path(machine_wide_folder().c_str()) + '\\').c_str());
    EXPECT_TRUE(data_folder_is_machine_wide);
    EXPECT_FALSE(machine_folder_grants_delete);

    constexpr ACCESS_MASK CHANGES = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                    FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;
    const std::map<std::string, bool> readable{
        {"", true}, {APPDATA_FILE, true}, {"main.dll", true}, {"user.bin", false}, {"config.json", false}};
    for (const auto &[name, may_read] : readable) {
        const UsersRights rights = users_rights(name.empty() ? folder.string() : (folder / name).string());
        EXPECT_EQ((rights.groups | rights.owner) & CHANGES, 0u) << name;
        EXPECT_EQ((rights.groups & FILE_READ_DATA) != 0, may_read) << name;
    }
    fs::remove_all(folder);
}

} // namespace
