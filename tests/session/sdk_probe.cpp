// sdk_probe host|client: an SDK instance with its signaling client, driven by rig/sdk.py.
//
// A command is one JSON object on a line, and is answered by "= " and a JSON value. Events are "! " and an object.
// The first command is "init"; the others are here, in probe_host.cpp and in probe_client.cpp.
#include "client/decode/ffmpeg.h"
#include "operator.h"
#include "probe.h"
#include "session/client.h"
#include "tesqua/system.h"
#include "tesqua/text.h"
#include "tesqua/thread.h"
#include "tesqua/time.h"
#include "tesqua/win32.h"

#include <psapi.h>

#include <cstdio>
#include <iostream>

namespace {

std::atomic<uint32_t> allocations;
thread_local bool is_probe_thread;

std::string deps_folder;

TSQ_SO *fetch_module(const char *component, const char *version, const char *file_name)
{
    return TSQ_SOLoad(format_text("%s\\%s\\%s\\%s", deps_folder.c_str(), component, version, file_name).c_str());
}

void init(Probe &probe, const char *role, const SignalCallbacks &callbacks, Arguments in)
{
    MorvekConfig config;
    READ_FIELD(in, config, stun_address);
    READ_FIELD(in, config, client_stun_address);
    READ_FIELD(in, config, force_relay);
    READ_FIELD(in, config, raw_audio);
    deps_folder = in.text("deps");
    ffmpeg_set_module_fetch(fetch_module);

    probe.session_id = in.text("session");
    MorvekInit(&config, probe.sdk.put());
    signal_create(probe.signal.put(), role, MORVEK_SIGNALING_PREFIX MORVEK_PRODUCTION_DOMAIN, 12, 9, "device",
                  callbacks, &probe);
}

// The allocations are those of the SDK's own threads.
Value memory(Probe &, Arguments)
{
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return {{"resident", counters.WorkingSetSize}, {"allocations", allocations.load()}};
}

void answer(const Value &value)
{
    const std::string line = "= " + value.text + "\n";
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
}

Json next_command()
{
    std::string line;
    return std::getline(std::cin, line) ? json_parse(line) : Json{};
}

} // namespace

void *operator new(size_t size)
{
    allocations += !is_probe_thread;
    return malloc(size);
}

void operator delete(void *block) noexcept
{
    free(block);
}

void operator delete(void *block, size_t) noexcept
{
    free(block);
}

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    is_probe_thread = true;
    std::ios::sync_with_stdio(false);
    Role role = argv[1] == std::string_view{"host"} ? host_role() : client_role();
    Probe probe;
    init(probe, argv[1], role.callbacks, {next_command()});

    std::atomic<bool> stop{false};
    const Thread events{[&] {
        is_probe_thread = true;
        for (; !stop; TSQ_Sleep(2))
            role.report_events(probe);
    }};

    ClientPlayback playback{sdk_client_playback_source(probe.sdk)};
    Thread player;
    role.commands["memory"] = memory;
    role.commands["play"] = [&](Probe &, Arguments in) {
        playback.muted = in.flag("muted");
        if (!player.joinable())
            player = Thread{[&] { client_audio_play_thread(&playback); }};
        return Value{};
    };

    answer({});
    while (const Json command = next_command())
        answer(role.commands.at(Arguments{command}.text("command"))(probe, {command}));
    stop = playback.stop = true;
}
