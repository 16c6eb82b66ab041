#include "app/update/web_ui.h"

#include "app/update/build_server.h"
#include "app/update/channel.h"
#include "tesqua/log.h"

#include <array>
#include <ctime>

namespace {

constexpr int32_t TIMEOUT_MS = 3'000;
constexpr size_t HASH_SIZE = 32;

enum class PollAnswer {
    Failed,
    Success, // A version not seen before.
    Cached,
};

constexpr const char *ANSWER_NAMES[] = {"Failed", "Success", "Cached"};

struct Endpoint {
    const char *name;
    int32_t pause_seconds; // After it has answered.
    std::string hash_url = "";
    std::string page_url = "";
    std::string last_hash = "";
    std::optional<PollAnswer> last_answer = {};
};

// The best first. The last has no page, and always answers.
using Endpoints = std::array<Endpoint, 3>;
constexpr size_t FALLBACK = 2;

Endpoint channel_endpoint(const char *name, int32_t pause_seconds, const std::string &channel)
{
    if (channel.empty())
        return {name, pause_seconds};
    const std::string folder = build_server_url("/webview/" + api_percent_encode(channel));
    return {name, pause_seconds, folder + "/hash.txt", folder + "/index.html"};
}

Endpoints setup_endpoints(const std::string &ui_channel)
{
    Endpoints endpoints{channel_endpoint("ui_channel", 3 * 3'600, ui_channel),
                        channel_endpoint("release", 3'600, RELEASE_CHANNEL), Endpoint{"fallback", 10}};
    TSQ_Log(__func__, "Web UI updater endpoints for current session:");
    for (const Endpoint &endpoint : endpoints)
        if (!endpoint.page_url.empty())
            TSQ_Log(__func__, "[%s](%s)", endpoint.name, endpoint.page_url.c_str());
    return endpoints;
}

PollAnswer updater_webview_poll(Endpoint &endpoint)
{
    if (endpoint.page_url.empty())
        return PollAnswer::Failed;

    // Forgotten on a failure, so that the next success counts as new.
    const std::string previous = std::exchange(endpoint.last_hash, "");
    const char *url = endpoint.hash_url.c_str();
    const std::optional<BuildReply> reply = build_server_get(url, TIMEOUT_MS);
    if (!reply) {
        TSQ_Log(__func__, "Failed to fetch from %s", url);
    } else if (!reply->ok()) {
        TSQ_Log(__func__, "Failed to fetch from %s received error code %u", url, reply->status);
    } else if (reply->body.size() < HASH_SIZE) {
        TSQ_Log(__func__, "Fetch from %s succeeded however response body (%zu bytes) is invalid: %s", url,
                reply->body.size(), reply->body.empty() ? "null" : reply->body.c_str());
    } else {
        endpoint.last_hash = reply->body.substr(0, HASH_SIZE);
        return endpoint.last_hash == previous ? PollAnswer::Cached : PollAnswer::Success;
    }
    return PollAnswer::Failed;
}

// The index of the best endpoint that answers.
size_t poll_in_order(Endpoints &endpoints)
{
    for (size_t index = 0;; index++) {
        Endpoint &endpoint = endpoints[index];
        PollAnswer answer = index == FALLBACK ? PollAnswer::Success : updater_webview_poll(endpoint);
        if (std::exchange(endpoint.last_answer, answer) != answer)
            TSQ_Log("updater_webview_thread", "WebView UI Poll Status: %s(%d) %s",
                    ANSWER_NAMES[static_cast<size_t>(answer)], static_cast<int>(answer),
                    endpoint.hash_url.empty() ? "Fallback" : endpoint.hash_url.c_str());
        if (answer != PollAnswer::Failed)
            return index;
    }
}

void updater_webview_thread(Endpoints endpoints, Published<std::optional<WebUiStatus>> &status, Waitable &stop)
{
    // A page that is showing is never replaced by a worse one because its server went away.
    size_t best = FALLBACK;
    for (int32_t pause_seconds = 0; !stop.wait(pause_seconds * 1'000);) {
        size_t index = poll_in_order(endpoints);
        const Endpoint &endpoint = endpoints[index];
        pause_seconds = endpoint.pause_seconds;
        if (endpoint.last_answer == PollAnswer::Success && index <= best) {
            best = index;
            status.set(WebUiStatus{endpoint.page_url, std::time(nullptr) + pause_seconds});
        }
    }
}

} // namespace

WebUiUpdater::WebUiUpdater(const std::string &ui_channel)
    : thread_{[this, ui_channel] { updater_webview_thread(setup_endpoints(ui_channel), status_, stop_); }}
{
}
