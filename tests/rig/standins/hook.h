// How a stand-in that was loaded before main() takes the place of a function of the operating system.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

void *hook_export_address(const wchar_t *library, const char *name, void *replacement);
void *hook_method_address(void *object, size_t slot, void *replacement);

// Redirects an export for the program, for every library loaded later and for GetProcAddress. Returns the original.
template <typename Function>
Function *hook_export(const wchar_t *library, const char *name, Function *replacement)
{
    return reinterpret_cast<Function *>(hook_export_address(library, name, reinterpret_cast<void *>(replacement)));
}

// Redirects a method for every COM object that shares this one's table. Returns the original.
template <typename Function>
Function *hook_method(void *object, size_t slot, Function *replacement)
{
    return reinterpret_cast<Function *>(hook_method_address(object, slot, reinterpret_cast<void *>(replacement)));
}

// Makes a process that was created suspended load a library before its main().
void load_before_main(const PROCESS_INFORMATION &child, const wchar_t *library);

// For an image that was mapped without its imports: fills in each with what `find` gives for its name.
void bind_imports(HMODULE image, const std::function<void *(const char *name)> &find);
void *entry_point(HMODULE image);

// Runs a lambda the first time that any thread comes by: a method table must be hooked only once.
void once(auto lambda)
{
    [[maybe_unused]] static const bool done = (lambda(), true);
}

// Maps for good the file that an environment variable names; with a `size`, for writing too. Empty without the
// variable.
std::span<uint8_t> map_named_file(const char *variable, size_t size = 0);

// Says on standard error that the caller broke its side of the contract, and ends the process.
[[noreturn]] __attribute__((format(gnu_printf, 1, 2))) void contract_broken(const char *format, ...);
