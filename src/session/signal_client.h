// What a signaling client is made of. Only src/session/ sees this.
//
// `lock` guards everything that changes. It is innermost but for the socket's own lock, which waking it takes: no
// callback is made and no instance called under it.
#pragma once

#include "session/signal.h"
#include "tesqua/text.h"
#include "tesqua/thread.h"
#include "tesqua/websocket.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <unordered_map>

struct SignalOutgoing {
    Secret text;
    uint32_t epoch; // at the time it was queued
    bool is_candidate;
};

struct SignalClient {
    const std::string role;
    const SignalDevice device;
    const SignalCallbacks callbacks;
    void *const opaque;

    Mutex lock{};
    std::string host{};
    Secret session_id{};
    std::deque<SignalOutgoing> outgoing{};
    std::unordered_map<std::string, std::string> peers{}; // by attempt id
    wscfg identity{};
    std::string extra_address{};
    TSQ_WebSocket *socket = nullptr; // while the thread converses on it; woken when a message is queued

    // Counts the changes of host and session id. A socket serves one epoch, and carries nothing queued in a later one.
    std::atomic<uint32_t> epoch{0};
    std::atomic<bool> stop{false};
    Waitable wake{};
    Thread thread{};
};

// The pauses between attempts to open the socket. Each lasts from delay_ms to twice that.
struct SignalBackoff {
    static constexpr uint32_t LONG_DELAY_MS = 300'000;
    static constexpr uint32_t FINAL_DELAY_MS = 3'600'000;
    static constexpr uint32_t FAILURES_BEFORE_FINAL = 51;

    uint32_t delay_ms = 5'000;
    uint32_t failures = 0;

    void fail()
    {
        delay_ms = failures++ < FAILURES_BEFORE_FINAL ? std::min(2 * delay_ms, LONG_DELAY_MS) : FINAL_DELAY_MS;
    }
};

void signal_thread(SignalClient &client);
