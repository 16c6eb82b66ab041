// Drives the HTTP and WebSocket clients: one JSON command per line in, one "= {...}" answer per command out.
#include "tesqua/crypto.h"
#include "tesqua/http.h"
#include "tesqua/json.h"
#include "tesqua/log.h"
#include "tesqua/thread.h"
#include "tesqua/websocket.h"

#include <cstdio>
#include <iostream>
#include <vector>

namespace {

constexpr const char *STATE_NAMES[] = {"done", "inactive", "pending", "failed"};

WebSocket websocket;

struct Command {
    const TSQ_JSON *in;
    TSQ_JSON *out;

    const char *text(const char *key) const { return TSQ_JSONGetStringPtr(TSQ_JSONObjectGetItem(in, key)); }
    int32_t number(const char *key, int32_t fallback = 0) const { return json_int(in, key).value_or(fallback); }
    std::string body() const { return json_string(in, "body").value_or(""); }
    int32_t timeout() const { return number("timeout", 30'000); }

    void answer_state(TSQ_Async state) const { json_set_string(out, "state", STATE_NAMES[static_cast<int>(state)]); }
    void answer_reply(uint16_t status, const void *body, size_t size) const
    {
        json_set_int(out, "status", status);
        if (body)
            json_set_string(out, "body", hex_text({static_cast<const uint8_t *>(body), size}));
    }
};

void request(const Command &c)
{
    Heap<void> body;
    size_t size = 0;
    uint16_t status = 0;
    json_set_bool(c.out, "ok",
                  TSQ_HttpRequest(c.text("url"), c.text("method"), c.text("headers"), c.body().data(), c.body().size(),
                                  c.text("proxy"), c.timeout(), body.put(), &size, &status));
    // With the terminator.
    c.answer_reply(status, body, size + 1);
}

void start(const Command &c)
{
    uint32_t index = c.number("index");
    TSQ_HttpAsyncRequest(&index, c.text("url"), "POST", nullptr, c.body().data(), c.body().size(), nullptr, c.timeout(),
                         c.number("image"));
    json_set_int(c.out, "index", index);
}

void poll(const Command &c)
{
    void *body = nullptr;
    size_t size = 0;
    uint16_t status = 0;
    c.answer_state(TSQ_HttpAsyncPoll(c.number("index"), &body, &size, &status));
    json_set_int(c.out, "size", size);
    c.answer_reply(status, body, c.number("image") ? (size >> 16) * (size & 0xFFFF) * 4 : size);
}

void connect(const Command &c)
{
    uint16_t status = 0;
    websocket.reset(TSQ_WebSocketConnect(c.text("url"), c.text("headers"), c.text("proxy"), c.timeout(), &status));
    json_set_bool(c.out, "ok", websocket);
    json_set_int(c.out, "status", status);
}

// With "woken", another thread wakes the connection while the read starts or waits.
void read(const Command &c)
{
    std::vector<char> message(c.number("size", 16384));
    Thread waker;
    if (c.number("woken"))
        waker = Thread{[] { TSQ_WebSocketWake(websocket); }};
    c.answer_state(TSQ_WebSocketRead(websocket, c.timeout(), message.data(), message.size()));
    json_set_string(c.out, "text", message.data());
}

constexpr struct {
    std::string_view name;
    void (*run)(const Command &);
} COMMANDS[] = {
    {"request", request},
    {"create_pool", [](const Command &c) { TSQ_HttpAsyncCreate(c.number("threads")); }},
    {"destroy_pool", [](const Command &) { TSQ_HttpAsyncDestroy(); }},
    {"start", start},
    {"poll", poll},
    {"clear", [](const Command &c) { HttpJob(c.number("index")).reset(); }},
    {"connect", connect},
    {"read", read},
    {"write", [](const Command &c) { json_set_bool(c.out, "ok", TSQ_WebSocketWrite(websocket, c.text("text"))); }},
    {"wake", [](const Command &) { Thread{[] { TSQ_WebSocketWake(websocket); }}.join(); }},
    {"close_code", [](const Command &c) { json_set_int(c.out, "code", TSQ_WebSocketGetCloseCode(websocket)); }},
    {"destroy", [](const Command &) { websocket.reset(); }},
};

} // namespace

int main()
{
    TSQ_SetLogFunc([](const char *message, void *) { printf("%s\n", message); }, nullptr);

    for (std::string line; std::getline(std::cin, line);) {
        Json in = json_parse(line);
        Json out{TSQ_JSONObjectCreate()};
        for (const auto &command : COMMANDS) {
            if (json_string(in, "do") == command.name)
                command.run({in, out});
        }
        printf("= %s\n", json_text(out).c_str());
        fflush(stdout);
    }
    websocket.reset();
}
