// A window that takes the keyboard, and prints the time of each key press that reaches it, in seconds since 1970.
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
        GetSystemTimePreciseAsFileTime(&now);
        printf("key %f\n", (std::bit_cast<uint64_t>(now) - FILE_TIME_OF_1970) / FILE_TIME_UNITS_PER_SECOND);
        fflush(stdout);
    }
}
