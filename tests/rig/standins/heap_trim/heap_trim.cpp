// Preloaded into Wine's process: gives the C library's free pages back to the system when asked, as the Windows heap
// decommits what is freed. Below Windows, the graphics driver makes and frees tens of megabytes with each device, and
// the C library keeps what it freed in the middle of a heap resident, so that what a program holds at a moment could
// not be told from where the driver's last device happened to lie.
//
// RIG_HEAP_TRIM names a folder. When a file "trim" there holds a number not answered yet, the heap is trimmed and
// "trimmed-NUMBER" is written.
#include "../asked.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned POLL_US = 100'000;

void *answer(void *folder_name)
{
    const std::string folder = static_cast<const char *>(folder_name);
    answer_each_number(
        folder + "/trim", [] { usleep(POLL_US); },
        [&](long number) {
            malloc_trim(0);
            FILE *answer = fopen((folder + "/trimmed-" + std::to_string(number)).c_str(), "w");
            return answer && fclose(answer) == 0;
        });
}

__attribute__((constructor)) void start()
{
    if (const char *folder = getenv("RIG_HEAP_TRIM"))
        start_unix_thread(answer, strdup(folder));
}

} // namespace
