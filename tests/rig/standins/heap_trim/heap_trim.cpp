// Preloaded into Wine's process: gives the C library's free pages back to the system when asked, as the Windows heap
// decommits what is freed. Below Windows, the graphics driver makes and frees tens of megabytes with each device, and
// the C library keeps what it freed in the middle of a heap resident, so that what a program holds at a moment could
// not be told from where the driver's last device happened to lie.
//
// RIG_HEAP_TRIM names a folder. When a file "trim" there holds a number not answered yet, the heap is trimmed and
// "trimmed-NUMBER" is written. The thread that answers blocks every signal, which Wine would otherwise deliver to a
// thread that it does not know.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr unsigned POLL_US = 100'000;

void *answer(void *folder_name)
{
    const std::string folder = static_cast<const char *>(folder_name);
    for (long answered = 0;; usleep(POLL_US)) {
        FILE *asked = fopen((folder + "/trim").c_str(), "r");
        long number = 0;
        if (!asked)
            continue;
        const bool read = fscanf(asked, "%ld", &number) == 1;
        fclose(asked);
        if (!read || number == answered)
            continue;
        malloc_trim(0);
        const std::string answer = folder + "/trimmed-" + std::to_string(number);
        if (FILE *out = fopen(answer.c_str(), "w"))
            fclose(out);
        answered = number;
    }
}

__attribute__((constructor)) void start()
{
    const char *folder = getenv("RIG_HEAP_TRIM");
    if (!folder)
        return;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread;
    pthread_create(&thread, nullptr, answer, strdup(folder));
    pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

} // namespace
