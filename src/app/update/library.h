// Keeps the main library current. A newer one is installed in the data folder beside the running one and named in
// appdata.json; the run then ends with EXIT_CODE_RELOAD, and the loader takes the new file.
#pragma once

#include "core/entry.h"
#include "tesqua/thread.h"

#include <atomic>
#include <string>

struct HostingContext;
struct MorvekInstance;

// The main thread's, but for `exit_code`. The updater's thread only reads the rest.
struct UpdateState {
    std::string data_folder;
    std::string library_hash;
    std::string channel;
    bool developer = false; // The data folder holds the developer's key, and its library is left alone.
    bool fell_back = false; // The server did not know the channel asked for, and `channel` is the public's.

    MorvekInstance *client = nullptr;
    HostingContext *hosting = nullptr; // May be null.
    std::atomic<int32_t> exit_code = EXIT_CODE_DONE;
    Waitable stop;
    Thread thread;
};

// Removes stale libraries and checks once, blocking. EXIT_CODE_RELOAD when a new library was installed.
int32_t updater_init(UpdateState &state, const char *data_folder, const char *library_hash, const std::string &channel);

// Goes on checking whenever nobody is connected, until a library is installed or updater_stop() is called.
void updater_start(UpdateState &state, MorvekInstance *client, HostingContext *hosting);
void updater_stop(UpdateState &state);
