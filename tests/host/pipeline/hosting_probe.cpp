// A hosting context as the application would run it, driven by lines on standard input (see COMMANDS), each of which
// is answered with "done". Its events are printed among the log.

#include "app/hosting/context.h"
#include "app/hosting/hosting.h"
#include "core/log.h"
#include "host/config_json.h"
#include "session/host.h"
#include "tesqua/text.h"
#include "tesqua/thread.h"
#include "tests/support/handles.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>

namespace {

thread_local uint64_t allocations;

HostingContext *context;
MorvekHostConfig config;
MorvekConfig network;

void say(const std::string &line)
{
    printf("%s\n", line.c_str());
    fflush(stdout);
}

template <typename T>
T next(std::istream &words)
{
    T value{};
    words >> value;
    return value;
}

std::string rest(std::istream &words)
{
    std::string text;
    std::getline(words >> std::ws, text);
    return text;
}

// "NAME VALUE", any number of times.
void configure(std::istream &words)
{
    const std::map<std::string, int32_t *> numbers{
        {"max_clients", &config.max_clients},           {"bitrate", &config.video[0].bitrate},
        {"audio_cancel", &config.audio_cancel},         {"exclusive_timeout", &config.exclusive_timeout},
        {"virtual_monitors", &config.virtual_monitors}, {"gamepad_type", &config.gamepad_type},
    };
    const std::map<std::string, bool *> switches{
        {"require_whitelist", &config.require_whitelist},
        {"exclusive_input", &config.exclusive_input},
        {"full_fps", &config.video[0].full_fps},
        {"privacy_mode", &config.privacy_mode},
        {"raw_audio", &network.raw_audio},
    };

    for (std::string name; words >> name;) {
        if (name == "output")
            copy_text(config.video[0].output, next<std::string>(words));
        else if (numbers.contains(name))
            words >> *numbers.at(name);
        else
            words >> *switches.at(name);
    }
    hosting_set_network(*context, network);
    host_apply_config(*context, config, {});
}

void tell_running(std::istream &)
{
    std::shared_lock lock{context->hosting_lock};
    say(format_text("running %d", context->run != nullptr));
}

void tell_desktops(std::istream &)
{
    unsigned count = 0;
    each_handle(GetCurrentProcessId(),
                [&](HANDLE copy) { count += describe_object(copy, ObjectTypeInformation) == L"Desktop"; });
    say(format_text("desktops %u", count));
}

// The handles that the process holds of its own threads that have ended.
void tell_ended_threads(std::istream &)
{
    unsigned count = 0;
    each_handle(GetCurrentProcessId(), [&](HANDLE copy) {
        DWORD code = 0;
        count += describe_object(copy, ObjectTypeInformation) == L"Thread" && GetExitCodeThread(copy, &code) &&
                 code != STILL_ACTIVE;
    });
    say(format_text("ended threads %u", count));
}

void log_in(std::istream &words)
{
    hosting_set_signal_host(*context, next<std::string>(words));
    hosting_set_api_host(*context, next<std::string>(words));
    hosting_set_session_id(*context, next<std::string>(words));
    say(format_text("started %d", host_session_start(*context)));
}

void answer_waiting(std::istream &words)
{
    bool approved = next<bool>(words);
    for (const MorvekGuest &guest : host_get_guests(*context, GUESTS_WAITING))
        hosting_answer_guest(*context, guest, approved);
}

// "guests NAME#ID:STATE:LATENCY ...", waiting and connected alike, with the decode latency that each reported last.
void tell_guests(std::istream &)
{
    std::string line = "guests";
    for (const MorvekGuest &guest : host_get_guests(*context, GUESTS_WAITING | GUESTS_CONNECTED))
        line += format_text(" %s#%u:%u:%.0f", guest.name, guest.id, static_cast<uint32_t>(guest.state),
                            guest.video[0].decode_latency);
    say(line);
}

void permit(std::istream &words)
{
    auto id = next<uint32_t>(words);
    hosting_set_permissions(*context, id, {.keyboard = next<bool>(words), .mouse = next<bool>(words)});
}

const std::map<std::string, void (*)(std::istream &)> COMMANDS{
    {"set", configure},
    {"login", log_in},
    {"answer", answer_waiting},
    {"permit", permit},
    {"stop", [](std::istream &words) { host_session_stop(*context, next<int32_t>(words)); }},
    {"kick", [](std::istream &words) { hosting_kick_guest(*context, next<uint32_t>(words)); }},
    {"idle", [](std::istream &words) { hosting_set_idle_kick(*context, next<uint32_t>(words)); }},
    {"share", [](std::istream &words) { hosting_set_clipboard_share(*context, next<bool>(words)); }},
    {"watermark", [](std::istream &words) { hosting_set_watermark(*context, rest(words)); }},
    {"approve", [](std::istream &words) { host_set_app_filter(*context, rest(words)); }},
    {"running", tell_running},
    {"guests", tell_guests},
    {"desktops", tell_desktops},
    {"ended_threads", tell_ended_threads},
};

struct EventPrinter {
    void operator()(const HostingNotice &notice) { say("event notice " + notice.title + "|" + notice.text); }
    void operator()(const HostingClipboard &clipboard) { say("event clipboard " + clipboard.text); }
    void operator()(const HostingGuestWaiting &guest) { say("event waiting " + guest.name); }
    void operator()(const HostingSettings &settings)
    {
        say("event settings " + host_config_to_json(settings.config, 0));
    }

    void operator()(const HostingGuestChange &change)
    {
        say(format_text("event %s %s %d", change.disconnected ? "left" : "joined", change.guest.name, change.code));
    }
};

// A video thread logs its statistics every hundred frames: a chance to see what that thread has allocated.
void on_log(const LogEntry &entry, void *)
{
    if (std::string_view{entry.message}.find("] FPS:") != std::string_view::npos)
        say("allocations " + std::to_string(allocations));
}

} // namespace

__attribute__((noipa)) void *operator new(size_t size)
{
    allocations++;
    return malloc(size);
}

int main()
{
    log_attach(nullptr, on_log, nullptr);
    context = hosting_create({.device_id = "probe"});

    Waitable stop;
    Thread printer{[&] {
        while (!stop.wait(10))
            while (std::optional<HostingEvent> event = hosting_next_event(*context))
                std::visit(EventPrinter{}, *event);
    }};

    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words{line};
        COMMANDS.at(next<std::string>(words))(words);
        say("done");
    }

    stop.signal();
    printer.join();
    hosting_destroy(&context);
    log_detach();
}
