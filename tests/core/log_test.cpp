#include "core/log.h"

#include "tesqua/file.h"
#include "tesqua/json.h"
#include "tesqua/text.h"
#include "tesqua/thread.h"
#include "tesqua/win32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

using Lines = std::vector<std::string>;

// With every time stamp replaced by "T".
Lines file_lines(const char *path = "log.txt")
{
    const std::regex stamp{R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"};
    Lines lines;
    std::ifstream file{path};
    for (std::string line; std::getline(file, line);)
        lines.push_back(std::regex_replace(line, stamp, "T"));
    return lines;
}

class Log : public testing::Test {
    void SetUp() override
    {
        std::filesystem::remove("log.txt");
        testing::internal::CaptureStdout();
    }
    void TearDown() override { echoed(); }

    std::optional<std::string> output_;

protected:
    const std::string &echoed() { return output_ ? *output_ : output_.emplace(testing::internal::GetCapturedStdout()); }
};

TEST_F(Log, EchoesAllButForcedLinesAndKeepsThoseThatPassTheFilter)
{
    app_log(LOG_INFO, "too early");
    log_attach(".", nullptr, nullptr);
    log_set_filter(0);
    app_log(LOG_INFO, "%d%%", 100);
    app_log_event(LOG_DEBUG, "filtered");
    app_log(LOG_FORCED, "forced");
    log_set_filter(static_cast<LogLevel>(-1));
    app_log_value(LOG_NOISE, "frames", -3);
    TSQ_Log("platform", "failed");
    const int line = __LINE__ + 1;
    EXPECT_EQ(log_failure("call", -7), -7);
    log_detach();
    app_log(LOG_INFO, "too late");

    EXPECT_EQ(file_lines(), (Lines{"[I T] 100%", "[F T] forced", "[100 T] frames=-3", "[D T] platform: failed",
                                   format_text("[I T] * TestBody/call[%d] = -7", line)}));
    for (const char *text : {"too early", "filtered", "too late"})
        EXPECT_NE(echoed().find(text), std::string::npos) << text;
    EXPECT_EQ(echoed().find("forced"), std::string::npos);
}

TEST_F(Log, LongLineIsCut)
{
    log_attach(".", nullptr, nullptr);
    log_write(LOG_INFO, std::string(20'000, 'x').c_str());
    log_detach();
    EXPECT_EQ(file_lines(), Lines{"[I T] " + std::string(LOG_LINE_SIZE - sizeof "[I 2000-01-01 00:00:00] ", 'x')});
}

TEST_F(Log, LinesOfManyThreadsArriveWholeAndInOrderInTheFileAndForThePage)
{
    constexpr int THREADS = 4;
    constexpr int EACH = 200;
    log_attach(".", nullptr, nullptr);
    log_set_page_ready(true);
    std::vector<Thread> threads;
    for (int thread = 0; thread < THREADS; thread++)
        threads.emplace_back([thread] {
            for (int i = 0; i < EACH; i++)
                app_log(LOG_DEBUG, "%d %d", thread, i);
        });
    threads.clear();
    const Lines page = log_take_page_messages();
    log_detach();

    std::vector<int> next(THREADS);
    for (const std::string &line : file_lines()) {
        const int thread = line.at(6) - '0';
        ASSERT_EQ(line, format_text("[D T] %d %d", thread, next.at(thread)++));
    }
    EXPECT_EQ(next, std::vector<int>(THREADS, EACH));

    ASSERT_EQ(page.size(), size_t{THREADS * EACH});
    ASSERT_TRUE(page[0].starts_with("morvek_log;"));
    const Json first = json_parse(page[0].substr(page[0].find(';') + 1));
    EXPECT_EQ(json_int(first, "level"), 1);
    EXPECT_TRUE(json_string(first, "time"));
    EXPECT_TRUE(json_string(first, "msg").value_or("").ends_with(" 0"));
}

TEST_F(Log, NeitherAFailingFileNorALoggingListenerRecurses)
{
    int calls = 0;
    const auto listener = [](const LogEntry &, void *count) {
        ++*static_cast<int *>(count);
        app_log(LOG_INFO, "from the listener");
    };
    log_attach("no\\such\\folder", listener, &calls);
    app_log(LOG_INFO, "one");
    log_detach();
    EXPECT_EQ(calls, 1);
}

TEST_F(Log, RotatesFromOneMebibyte)
{
    constexpr size_t LIMIT = 1024 * 1024;
    log_rotate(".");
    EXPECT_FALSE(std::filesystem::exists("log.txt"));

    std::ofstream{"log.txt"} << std::string(LIMIT - 1, 'x');
    log_rotate(".");
    EXPECT_GE(std::filesystem::file_size("log.txt"), LIMIT);

    std::filesystem::resize_file("log.txt", LIMIT);
    log_rotate(".");
    EXPECT_FALSE(std::filesystem::exists("log.txt"));
    EXPECT_EQ(std::filesystem::file_size("log.1.txt"), LIMIT);
}

// The data folder's owner may leave names there that lead to a file which only the program's account may write.
TEST_F(Log, NamesPlantedInTheFolderLeadNoWriteElsewhere)
{
    std::ofstream{"system.dll"} << "precious";
    const auto plant = [](const wchar_t *name) {
        std::filesystem::remove(name);
        return CreateHardLinkW(name, L"system.dll", nullptr);
    };

    ASSERT_TRUE(plant(L"lock"));
    EXPECT_FALSE(FileLock{TSQ_LockFileCreate("lock", TSQ_LockMode::Exclusive)});

    ASSERT_TRUE(plant(L"log.txt"));
    log_rotate(".");
    log_attach(".", nullptr, nullptr);
    app_log(LOG_FORCED, "written");
    log_detach();

    // The system keeps the file open, so that it cannot be renamed over, only written.
    std::filesystem::remove("log.txt");
    std::ofstream{"log.txt"} << std::string(1024 * 1024, 'x');
    ASSERT_TRUE(plant(L"log.1.txt"));
    {
        const UniqueFile in_use{CreateFileW(L"system.dll", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr)};
        log_rotate(".");
    }
    EXPECT_EQ(read_file("system.dll"), "precious");

    // What no other name leads to is used as before.
    std::filesystem::remove("lock");
    EXPECT_TRUE(FileLock{TSQ_LockFileCreate("lock", TSQ_LockMode::Exclusive)});
}

} // namespace
