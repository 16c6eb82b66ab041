#include "tesqua/system.h"

#include "tesqua/file.h"
#include "tesqua/text.h"
#include "tesqua/time.h"
#include "tesqua/win32.h"

#include <gtest/gtest.h>

#include <csignal>

TEST(System, NamesThePlatformAndTheProcess)
{
    const std::pair<uint32_t, const char *> CASES[] = {
        {0x1000A00, "Windows 10"}, {0x1000601, "Windows 6.1"}, {0x1000000, "Windows"},
        {0x3000A00, "Unknown 10"}, {0x0000A00, "10"},          {0, ""},
    };
    for (auto [platform, text] : CASES)
        EXPECT_STREQ(TSQ_GetPlatformString(platform), text);

    EXPECT_EQ(TSQ_GetPlatform() & TSQ_OS_MASK, TSQ_OS_WINDOWS);
    EXPECT_GE(platform_major(TSQ_GetPlatform()), 10u);
    EXPECT_STREQ(path_file_name(TSQ_GetProcessPath()), "system_test.exe");
}

TEST(System, TheRunEntryQuotesItsPath)
{
    UniqueKey run;
    RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", run.put());

    ASSERT_TRUE(TSQ_SetRunOnStartup("Tesqua.Test", "C:\\Program Files\\a.exe", "quiet=1"));
    EXPECT_TRUE(TSQ_GetRunOnStartup("Tesqua.Test"));
    wchar_t value[100];
    DWORD size = sizeof value;
    ASSERT_EQ(RegGetValueW(run, nullptr, L"Tesqua.Test", RRF_RT_REG_SZ, nullptr, value, &size), ERROR_SUCCESS);
    EXPECT_STREQ(value, L"\"C:\\Program Files\\a.exe\" quiet=1");

    EXPECT_TRUE(TSQ_SetRunOnStartup("Tesqua.Test", nullptr, nullptr));
    EXPECT_FALSE(TSQ_GetRunOnStartup("Tesqua.Test"));
}

TEST(System, OpensALinkWithItsHandler)
{
    std::string opened = join_path(TSQ_GetDir(TSQ_Dir::Current), "opened");
    std::wstring handler = widen("cmd.exe /c echo %1>\"" + opened + "\"");
    RegSetKeyValueW(HKEY_CLASSES_ROOT, L"tesqua-test", L"URL Protocol", REG_SZ, L"", sizeof L"");
    RegSetValueW(HKEY_CLASSES_ROOT, L"tesqua-test\\shell\\open\\command", REG_SZ, handler.c_str(), 0);
    ScopeExit unregister{[] { RegDeleteTreeW(HKEY_CLASSES_ROOT, L"tesqua-test"); }};

    ASSERT_TRUE(TSQ_HandleProtocol("tesqua-test:page", nullptr));
    for (TSQ_Time start = TSQ_GetTime(); !read_file(opened.c_str()) && ms_since(start) < 60'000;)
        TSQ_Sleep(20);
    EXPECT_TRUE(read_file(opened.c_str()).value_or("").starts_with("tesqua-test:page"));

    EXPECT_FALSE(TSQ_HandleProtocol(("tesqua-test:" + std::string(5000, 'x')).c_str(), nullptr));
}

TEST(System, LoadsLibrariesAndSaysWhyNot)
{
    SharedLibrary library{TSQ_SOLoad("version.dll")};
    EXPECT_NE(TSQ_SOGetSymbol(library, "VerQueryValueW"), nullptr);
    EXPECT_EQ(TSQ_SOGetSymbol(library, "Missing"), nullptr);
    EXPECT_EQ(TSQ_SOLoad("missing.dll"), nullptr);
    EXPECT_STREQ(TSQ_GetLog(), "TSQ_SOLoad: 'LoadLibrary' failed to find 'missing.dll' with error 0x7E");
}

TEST(System, TheCrashHookPutsBackWhatItReplaced)
{
    auto earlier_handler = signal(SIGTERM, SIG_IGN);
    LPTOP_LEVEL_EXCEPTION_FILTER earlier_filter = SetUnhandledExceptionFilter(nullptr);

    TSQ_SetCrashFunc([](bool, void *) {}, nullptr);
    TSQ_SetCrashFunc([](bool, void *) {}, nullptr);
    TSQ_SetCrashFunc(nullptr, nullptr);

    EXPECT_EQ(signal(SIGTERM, earlier_handler), SIG_IGN);
    EXPECT_EQ(SetUnhandledExceptionFilter(earlier_filter), nullptr);
}
