// A window that takes the keyboard, and prints the time of each key press that reaches it, in seconds since 1970 and
// on the performance counter, so that the two clocks can be set side by side.
#include <windows.h>

#include <bit>
#include <cstdint>
#include <cstdio>

namespace {

constexpr uint64_t FILE_TIME_OF_1970 = 116'444'736'000'000'000;
constexpr double FILE_TIME_UNITS_PER_SECOND = 1e7;

} // namespace

int main()
{
    SetForegroundWindow(CreateWindowW(L"STATIC", L"Keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 60, 300, 200, nullptr,
                                      nullptr, nullptr, nullptr));
    for (MSG message; GetMessageW(&message, nullptr, 0, 0) > 0; DispatchMessageW(&message)) {
        if (message.message != WM_KEYDOWN)
            continue;
        FILETIME now;
        LARGE_INTEGER counter;
        GetSystemTimePreciseAsFileTime(&now);
        QueryPerformanceCounter(&counter);
        printf("key %f %lld\n", (std::bit_cast<uint64_t>(now) - FILE_TIME_OF_1970) / FILE_TIME_UNITS_PER_SECOND,
               static_cast<long long>(counter.QuadPart));
        fflush(stdout);
    }
}
