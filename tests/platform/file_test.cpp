#include "tesqua/file.h"

#include "tesqua/text.h"
#include "tesqua/win32.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace {

std::string make_folder(const char *name)
{
    std::string folder = join_path(TSQ_GetDir(TSQ_Dir::Current), name);
    EXPECT_TRUE(TSQ_Mkdir(folder.c_str()));
    return folder;
}

Lines names_in(const std::string &folder, const char *filter = nullptr)
{
    Lines names;
    FileList list{TSQ_GetFileList(folder.c_str(), filter)};
    for (const TSQ_FileDesc &file : *list) {
        EXPECT_EQ(file.path, join_path(folder, file.name));
        names.push_back(file.name);
    }
    return names;
}

} // namespace

TEST(File, WritesAppendsAndReads)
{
    LogCapture log;
    EXPECT_EQ(read_file("grüße.txt"), std::nullopt);
    EXPECT_TRUE(TSQ_WriteTextFile("grüße.txt", "%s", ""));
    EXPECT_TRUE(TSQ_FileExists("grüße.txt"));
    EXPECT_EQ(read_file("grüße.txt"), std::nullopt);

    EXPECT_TRUE(TSQ_WriteFile("grüße.txt", "a\n", 2));
    EXPECT_TRUE(TSQ_AppendTextToFile("grüße.txt", "%d\n", 7));
    EXPECT_EQ(read_file("grüße.txt"), "a\n7\r\n");
    EXPECT_EQ(log.lines, Lines{});
}

TEST(File, AFailedWriteKeepsTheOldContentAndLeavesNothingBehind)
{
    std::string folder = make_folder("locked");
    ASSERT_TRUE(TSQ_WriteFile("locked\\file", "old", 3));
    FileLock lock{TSQ_LockFileCreate("locked\\file", TSQ_LockMode::Shared)};

    EXPECT_FALSE(TSQ_WriteFile("locked\\file", "new", 3));
    EXPECT_EQ(read_file("locked\\file"), "old");
    EXPECT_EQ(names_in(folder), (Lines{".", "..", "file"}));
    EXPECT_FALSE(TSQ_WriteFile("no such folder\\file", "new", 3));
}

// The folder's owner may leave a hard link under the name of the temporary file, which is easily guessed.
TEST(File, AWholeWriteGoesNowhereThatAPlantedNameLeadsTo)
{
    ASSERT_TRUE(TSQ_WriteFile("system.dll", "precious", 8));
    const std::wstring planted = widen(format_text("settings.%lx.part", GetCurrentThreadId()));
    ASSERT_TRUE(CreateHardLinkW(planted.c_str(), L"system.dll", nullptr));
    EXPECT_TRUE(TSQ_WriteTextFile("settings", "%s", "new\n"));
    EXPECT_EQ(read_file("settings"), "new\r\n");
    EXPECT_EQ(read_file("system.dll"), "precious");
}

TEST(File, MoveCopiesWhereARenameIsRefused)
{
    ASSERT_TRUE(TSQ_WriteFile("source", "new", 3) && TSQ_WriteFile("target", "older", 5));
    UniqueFile held{
        CreateFileW(L"target", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)};
    ASSERT_FALSE(MoveFileExW(L"source", L"target", MOVEFILE_REPLACE_EXISTING));

    EXPECT_TRUE(TSQ_MoveFile("source", "target"));
    EXPECT_EQ(read_file("target"), "new");
    EXPECT_FALSE(TSQ_FileExists("source"));
}

TEST(File, AnExclusiveLockHasOneHolder)
{
    FileLock lock{TSQ_LockFileCreate("lock", TSQ_LockMode::Exclusive)};
    ASSERT_TRUE(lock);
    EXPECT_FALSE(FileLock{TSQ_LockFileCreate("lock", TSQ_LockMode::Exclusive)});
    lock.reset();
    EXPECT_TRUE(FileLock{TSQ_LockFileCreate("lock", TSQ_LockMode::Exclusive)});
}

TEST(File, ListsFoldersFirstAndFiltersOnlyFiles)
{
    LogCapture log;
    std::string folder = TSQ_GetPathPrefix(make_folder("list\\z").c_str());
    EXPECT_FALSE(TSQ_Mkdir(folder.c_str()));
    for (const char *name : {"B.txt", "a.txt", "c.TXT"})
        TSQ_WriteFile(TSQ_JoinPath(folder.c_str(), name), "x", 1);

    EXPECT_EQ(names_in(folder, ".txt"), (Lines{".", "..", "z", "a.txt", "B.txt"}));
    EXPECT_EQ(names_in("missing"), Lines{});
    EXPECT_EQ(log.lines, Lines{});
}

TEST(File, PathPieces)
{
    EXPECT_STREQ(TSQ_GetFileExtension("a.b.json"), "json");
    EXPECT_STREQ(TSQ_GetFileExtension("plain"), "");
    EXPECT_STREQ(TSQ_GetPathPrefix("plain"), "plain");
    EXPECT_STREQ(TSQ_GetDir(TSQ_Dir::ProgramData), "C:\\ProgramData");
}
