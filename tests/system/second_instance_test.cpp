// The listener of the running instance, fed by hand as any program of the user may, and by a second start.
#include "app/second_instance.h"

#include "tesqua/time.h"
#include "tesqua/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char *FOLDER = "C:\\users\\root\\AppData\\Roaming\\Morvek\\";
constexpr size_t MESSAGE_SIZE = 1024;
constexpr uint32_t PATIENCE_MS = 10'000;

std::optional<std::string> awaited(SecondInstanceListener &listener, uint32_t patience_ms = PATIENCE_MS)
{
    for (TSQ_Time start = TSQ_GetTime(); ms_since(start) < patience_ms; TSQ_Sleep(10))
        if (std::optional<std::string> link = listener.take_link())
            return link;
    return std::nullopt;
}

// The listener serves one client at a time, and ends the connection once it has read and checked the message.
bool write_message(const char *folder, std::string_view message)
{
    const std::optional<std::wstring> name = second_instance_endpoint(folder);
    if (!name || !WaitNamedPipeW(name->c_str(), PATIENCE_MS))
        return false;
    const UniqueFile pipe{CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr)};
    DWORD size = 0;
    char answer = 0;
    const bool sent = pipe && WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), &size, nullptr);
    return sent && !ReadFile(pipe, &answer, sizeof answer, &size, nullptr);
}

TEST(SecondInstance, AMessageThatFillsTheBufferIsReadToItsLastByte)
{
    const std::unique_ptr<SecondInstanceListener> listener = SecondInstanceListener::create(FOLDER);
    ASSERT_TRUE(listener);
    EXPECT_FALSE(SecondInstanceListener::create(FOLDER)) << "one listener to a user and data folder";

    const std::string head = R"({"x-function":"app_client","argv1":")", tail = R"("})";
    const std::string link(MESSAGE_SIZE - head.size() - tail.size(), 'p');
    ASSERT_TRUE(write_message(FOLDER, head + link + tail));
    EXPECT_EQ(awaited(*listener), link);

    ASSERT_TRUE(write_message(FOLDER, R"({"x-function":"app_client","peer_id":"studio","host_secret":"cafe1234"})"));
    EXPECT_EQ(awaited(*listener), "peer_id=studio:host_secret=cafe1234:connection_name=");
}

TEST(SecondInstance, ALinkReachesOnlyTheInstanceOfItsDataFolder)
{
    constexpr const char *OTHER_FOLDER = "C:\\users\\other\\AppData\\Roaming\\Morvek\\";
    const std::unique_ptr<SecondInstanceListener> listener = SecondInstanceListener::create(FOLDER);
    const std::unique_ptr<SecondInstanceListener> other = SecondInstanceListener::create(OTHER_FOLDER);
    ASSERT_TRUE(listener && other);

    second_instance_forward(OTHER_FOLDER, "peer_id=elsewhere");
    EXPECT_EQ(awaited(*other), "peer_id=elsewhere");
    EXPECT_EQ(listener->take_link(), std::nullopt);
    second_instance_forward("c:\\Users\\Root\\AppData\\Roaming\\Morvek\\", "peer_id=here");
    EXPECT_EQ(awaited(*listener), "peer_id=here");
}

// Another user may take the name first, in a pipe that is then that user's. The instance runs without a listener, and
// a second start tells it nothing.
TEST(SecondInstance, APipeThatAnotherOwnsUnderTheNameGetsNoLink)
{
    const std::optional<std::wstring> name = second_instance_endpoint(FOLDER);
    ASSERT_TRUE(name);
    const UniqueHandle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    PipeServer squatter{stop.get()};
    ASSERT_EQ(squatter.open(name->c_str(), L"O:LSD:(A;;GA;;;WD)", MESSAGE_SIZE), ERROR_SUCCESS);
    EXPECT_FALSE(SecondInstanceListener::create(FOLDER));

    // The second start may come and go before the squatter listens, and the squatter then stops listening once it
    // has gone. Either way there is nothing to read.
    Thread second_start{[&stop] {
        second_instance_forward(FOLDER, "peer_id=studio:host_secret=cafe1234");
        SetEvent(stop.get());
    }};
    std::vector<uint8_t> message;
    if (squatter.accept()) {
        EXPECT_EQ(squatter.read(message), PipeRead::Failed) << std::string(message.begin(), message.end());
    }
    // A second start that wrote would wait for the connection to end.
    squatter.disconnect();
}

// A listener that has read the link and then been suspended never ends the connection.
TEST(SecondInstance, ASecondStartGivesUpOnAListenerThatNeverEndsTheConnection)
{
    const std::optional<std::wstring> name = second_instance_endpoint(FOLDER);
    ASSERT_TRUE(name);
    const UniqueHandle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    PipeServer stalled{stop.get()};
    ASSERT_EQ(stalled.open(name->c_str(), L"D:P(A;;GA;;;WD)", MESSAGE_SIZE), ERROR_SUCCESS);

    Waitable forwarded;
    Thread second_start{[&forwarded] {
        second_instance_forward(FOLDER, "peer_id=studio");
        forwarded.signal();
    }};
    std::vector<uint8_t> message;
    ASSERT_TRUE(stalled.accept());
    EXPECT_EQ(stalled.read(message), PipeRead::Message);
    EXPECT_NE(std::string(message.begin(), message.end()).find("peer_id=studio"), std::string::npos);
    EXPECT_TRUE(forwarded.wait(PATIENCE_MS));
    stalled.disconnect();
}

} // namespace
