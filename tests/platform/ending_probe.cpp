// Ends in the way that its argument names.
#include "tesqua/crypto.h"
#include "tesqua/system.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <csignal>
#include <cstdio>

namespace {

constexpr struct {
    std::string_view name;
    void (*run)();
} ENDINGS[] = {
    {"alloc", [] { TSQ_Alloc(SIZE_MAX / 2 + 2, 2); }},
    {"realloc", [] { TSQ_Realloc(nullptr, SIZE_MAX / 2 + 2, 2); }},
    {"ring", [] { TSQ_MultiToWideTLocal(std::string(4096, 'x').c_str()); }},
    {"random", [] { TSQ_GetRandomBytes(nullptr, 16); }},
    {"terminate", [] { raise(SIGTERM); }},
    {"abort", [] { raise(SIGABRT); }},
    {"exception", [] { RaiseException(0xE0000001, EXCEPTION_NONCONTINUABLE, 0, nullptr); }},
};

void print(const char *line, void *)
{
    puts(line);
    fflush(stdout);
}

} // namespace

int main(int, char **argv)
{
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    TSQ_SetLogFunc(print, nullptr);
    TSQ_SetCrashFunc([](bool requested, void *) { print(requested ? "hook: requested" : "hook: crash", nullptr); },
                     nullptr);

    for (const auto &ending : ENDINGS) {
        if (ending.name == argv[1])
            ending.run();
    }
}
