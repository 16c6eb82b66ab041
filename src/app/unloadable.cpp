// The compiler's entry points for thread-local variables and function-local statics, for a library that is unloaded.
//
// GCC's own go through its POSIX threads layer, which keeps a record of every thread and never gives its handles back,
// so each reload would leave some behind. These hold no handle, and all their memory goes with the library.
#include "tesqua/win32.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// What the compiler emits for each thread-local variable.
struct Variable {
    size_t size;
    size_t alignment;
    size_t number; // From 1; 0 until the variable is first used.
    const void *initial_value;
};

constexpr size_t MAX_VARIABLES = 64;

struct ThreadVariables {
    void *addresses[MAX_VARIABLES];
};

std::atomic<size_t> variable_count;
DWORD slot = FLS_OUT_OF_INDEXES;

void WINAPI free_variables(void *data)
{
    if (auto *thread = static_cast<ThreadVariables *>(data))
        for (void *address : thread->addresses)
            _aligned_free(address);
    free(data);
}

// Before every other constructor, and after every other destructor.
[[gnu::constructor(101)]] void open_slot()
{
    slot = FlsAlloc(free_variables);
}

[[gnu::destructor(101)]] void close_slot()
{
    FlsFree(slot);
}

// The log itself needs thread-local variables, so there is no way to report a failure.
void *required(void *memory)
{
    if (!memory)
        abort();
    return memory;
}

size_t number_of(Variable &variable)
{
    std::atomic_ref number{variable.number};
    if (size_t none = 0; number == 0)
        number.compare_exchange_strong(none, ++variable_count);
    if (number > MAX_VARIABLES)
        abort();
    return number;
}

// A static's guard is 8 bytes, of which the compiler tests the first.
enum class Guard : uint64_t {
    Untouched = 0,
    Initialised = 1,
    Busy = 0x100,
};

} // namespace

extern "C" void *__emutls_get_address(void *description)
{
    ScopeExit keep_error{[error = GetLastError()] { SetLastError(error); }};
    auto *thread = static_cast<ThreadVariables *>(FlsGetValue(slot));
    if (!thread) {
        thread = static_cast<ThreadVariables *>(required(calloc(1, sizeof *thread)));
        FlsSetValue(slot, thread);
    }

    auto &variable = *static_cast<Variable *>(description);
    void *&address = thread->addresses[number_of(variable) - 1];
    if (!address) {
        address = required(_aligned_malloc(variable.size, variable.alignment));
        if (variable.initial_value)
            memcpy(address, variable.initial_value, variable.size);
        else
            memset(address, 0, variable.size);
    }
    return address;
}

// True for the one thread that is to initialise the static; the others wait for it.
extern "C" int __cxa_guard_acquire(long long *guard)
{
    std::atomic_ref state{*reinterpret_cast<Guard *>(guard)};
    for (Guard seen = Guard::Untouched; !state.compare_exchange_strong(seen, Guard::Busy); seen = Guard::Untouched) {
        if (seen == Guard::Initialised)
            return false;
        SwitchToThread();
    }
    return true;
}

extern "C" void __cxa_guard_release(long long *guard) noexcept
{
    std::atomic_ref{*reinterpret_cast<Guard *>(guard)} = Guard::Initialised;
}

extern "C" void __cxa_guard_abort(long long *guard) noexcept
{
    std::atomic_ref{*reinterpret_cast<Guard *>(guard)} = Guard::Untouched;
}
