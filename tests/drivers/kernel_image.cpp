#include "kernel_image.h"

#include "hook.h"

#include <filesystem>

uint8_t kernel_irql;

namespace {

// Carries out "mov REGISTER, cr8", which only the kernel may.
LONG WINAPI emulate_irql_read(EXCEPTION_POINTERS *exception)
{
    CONTEXT &context = *exception->ContextRecord;
    const auto *code = reinterpret_cast<const uint8_t *>(context.Rip);
    if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_PRIV_INSTRUCTION || (code[0] & 0xFE) != 0x44 ||
        code[1] != 0x0F || code[2] != 0x20 || (code[3] & 0xF8) != 0xC0)
        return EXCEPTION_CONTINUE_SEARCH;

    auto *registers = reinterpret_cast<DWORD64 *>(reinterpret_cast<char *>(&context) + offsetof(CONTEXT, Rax));
    registers[(code[0] & 1) << 3 | (code[3] & 7)] = kernel_irql;
    context.Rip += 4;
    return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace

void *kernel_image_load(const wchar_t *path, const std::map<std::string, void *> &imports)
{
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const auto file = std::filesystem::path{program}.parent_path().parent_path().parent_path() / path;
    HMODULE image = LoadLibraryExW(file.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!image)
        contract_broken("%ls cannot be mapped", file.c_str());

    bind_imports(image, [&](const char *name) {
        if (!imports.contains(name))
            contract_broken("the kernel's stand-in has no %s", name);
        return imports.at(name);
    });
    AddVectoredExceptionHandler(TRUE, emulate_irql_read);
    return entry_point(image);
}
