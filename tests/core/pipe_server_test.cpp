// The server's end of a pipe, with a client of its own on a second thread.
#include "core/pipe_server.h"

#include "tesqua/thread.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

constexpr const wchar_t *NAME = L"\\\\.\\pipe\\morvek-pipe-server-test";
constexpr const wchar_t *ANYONE = L"D:(A;;GA;;;WD)";
constexpr size_t LIMIT = 100'000;
constexpr DWORD PATIENCE_MS = 10'000;

TEST(PipeServer, AMessageIsReadWholeUpToTheLimitAndDroppedBeyondIt)
{
    const UniqueHandle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    PipeServer pipe{stop.get()};
    ASSERT_EQ(pipe.open(NAME, ANYONE, LIMIT), ERROR_SUCCESS);
    EXPECT_NE(PipeServer{stop.get()}.open(NAME, ANYONE, LIMIT), ERROR_SUCCESS) << "the name is taken";

    // Past the pipe's own buffer, past what the first read takes, and beyond the limit by little and by far.
    for (const size_t size : {size_t{1}, size_t{16'384}, size_t{40'000}, LIMIT, LIMIT + 1, 3 * LIMIT}) {
        std::vector<uint8_t> sent(size);
        std::iota(sent.begin(), sent.end(), uint8_t{7});
        Thread client{[&] {
            if (!WaitNamedPipeW(NAME, PATIENCE_MS))
                return;
            const UniqueFile end{CreateFileW(NAME, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
            DWORD written = 0;
            WriteFile(end, sent.data(), static_cast<DWORD>(sent.size()), &written, nullptr);
            FlushFileBuffers(end);
        }};
        ASSERT_TRUE(pipe.accept());
        std::vector<uint8_t> received;
        EXPECT_EQ(pipe.read(received), size <= LIMIT ? PipeRead::Message : PipeRead::TooLarge) << size;
        EXPECT_EQ(received, size <= LIMIT ? sent : std::vector<uint8_t>{}) << size;
        pipe.disconnect();
    }

    SetEvent(stop.get());
    EXPECT_FALSE(pipe.accept()) << "the stop event ends the wait";
}

} // namespace
