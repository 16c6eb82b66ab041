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

// The listener serves one client at a time; the flush waits until it has read the message.
bool write_message(const char *folder, std::string_view message)
{
    const std::optional<std::wstring> name = second_instance_endpoint(folder);
    if (!name || !WaitNamedPipeW(name->c_str(), PATIENCE_MS))
        return false;
    const UniqueFile pipe{CreateFileW(name->c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
    DWORD written = 0;
    const bool sent = pipe && WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
    FlushFileBuffers(pipe);
    return sent;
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

} // namespace
