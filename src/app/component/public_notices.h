// The backend's public documents, which need no account: the table of error codes, the downtime notice and the
// changelog. A failed fetch keeps the last document.
#pragma once

#include "app/component/context.h"
#include "app/component/poll_timer.h"
#include "core/api.h"

struct UiState;

struct PublicFetch {
    PollTimer timer{};
    ApiRequest request;
};

struct ChangelogState {
    bool requested = false;
    ApiRequest request;
    Json document;
};

struct PublicNotices {
    PublicFetch codes_fetch;
    PublicFetch downtime_fetch;
    Json downtime;
    ChangelogState changelog;
};

// Keeps the error codes and the downtime document fresh. In each frame that is signed in and in the foreground.
void public_notices_fetch(UiState &state);

// Holds the notice area for as long as the backend announces a downtime.
void downtime_step(UiState &state);

// A stream is not covered by it: it goes when a connection begins, and downtime_step raises it again afterwards.
void downtime_step_aside(UiState &state);

// No computer can be reached.
bool downtime_is_critical(const PublicNotices &notices);

// Fetches the changelog once, and shows its highlights on the first start after an update.
void changelog_poll(UiState &state, const UiContext &context);
