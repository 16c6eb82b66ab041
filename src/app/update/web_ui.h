// Finds out which page the web user interface is to show: that of the UI channel, else the release's, else none. A
// thread asks the build server for each page's version, and announces a page when it first answers or has changed.
#pragma once

#include "app/published.h"
#include "tesqua/thread.h"

#include <cstdint>
#include <optional>
#include <string>

struct WebUiStatus {
    std::string page_url; // Empty when no page can be had.
    int64_t next_check;   // In seconds since 1970.
};

class WebUiUpdater {
public:
    // The channel may be empty.
    explicit WebUiUpdater(const std::string &ui_channel);
    ~WebUiUpdater() { stop_.signal(); }

    // The newest announcement since the last call.
    std::optional<WebUiStatus> take_status() { return status_.take(); }

private:
    Published<std::optional<WebUiStatus>> status_;
    Waitable stop_;
    Thread thread_;
};
