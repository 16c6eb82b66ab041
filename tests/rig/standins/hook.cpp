#include "hook.h"

#include "tesqua/bytes.h"
#include "tesqua/win32.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr UINT EXIT_CONTRACT_BROKEN = 86;
constexpr size_t ALLOCATION_STEP = 0x10000;

template <typename T>
T *at(HMODULE module, size_t offset)
{
    return reinterpret_cast<T *>(reinterpret_cast<uint8_t *>(module) + offset);
}

const IMAGE_OPTIONAL_HEADER &header(HMODULE module)
{
    return at<IMAGE_NT_HEADERS>(module, at<IMAGE_DOS_HEADER>(module, 0)->e_lfanew)->OptionalHeader;
}

const IMAGE_DATA_DIRECTORY &directory(HMODULE module, size_t entry)
{
    return header(module).DataDirectory[entry];
}

template <typename T>
T overwrite(T &place, T value)
{
    DWORD protection = 0;
    VirtualProtect(&place, sizeof place, PAGE_EXECUTE_READWRITE, &protection);
    T old = std::exchange(place, value);
    VirtualProtect(&place, sizeof place, protection, &protection);
    return old;
}

// An export is a 32-bit offset from its module, so the way to the replacement leads over a jump placed within reach.
DWORD jump_above(HMODULE module, void *target)
{
    for (size_t offset = ALLOCATION_STEP; offset < MAXLONG; offset += ALLOCATION_STEP) {
        void *page = VirtualAlloc(at<void>(module, offset), 1, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
        if (!page)
            continue;
        constexpr uint8_t JUMP_TO_ADDRESS_BEHIND[] = {0xFF, 0x25, 0, 0, 0, 0};
        ByteWriter code{{static_cast<uint8_t *>(page), sizeof JUMP_TO_ADDRESS_BEHIND + sizeof target}};
        code.bytes(JUMP_TO_ADDRESS_BEHIND);
        code.u64le(reinterpret_cast<uintptr_t>(target));
        return static_cast<DWORD>(offset);
    }
    contract_broken("no room for a jump above module %p", static_cast<void *>(module));
}

DWORD &export_slot(HMODULE module, const char *name)
{
    auto *exports = at<IMAGE_EXPORT_DIRECTORY>(module, directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
    for (DWORD i = 0; i < exports->NumberOfNames; i++)
        if (strcmp(at<char>(module, at<DWORD>(module, exports->AddressOfNames)[i]), name) == 0)
            return at<DWORD>(module, exports->AddressOfFunctions)[at<WORD>(module, exports->AddressOfNameOrdinals)[i]];
    contract_broken("there is no export %s to replace", name);
}

// The program's own imports were bound before any stand-in was loaded.
void rebind_program(void *original, void *replacement)
{
    HMODULE program = GetModuleHandleW(nullptr);
    DWORD imports = directory(program, IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress;
    for (auto *library = at<IMAGE_IMPORT_DESCRIPTOR>(program, imports); library->Name; library++)
        for (void **slot = at<void *>(program, library->FirstThunk); *slot; slot++)
            if (*slot == original)
                overwrite(*slot, replacement);
}

} // namespace

void *hook_export_address(const wchar_t *library, const char *name, void *replacement)
{
    HMODULE module = LoadLibraryW(library);
    if (!module)
        contract_broken("there is no library %ls to hook", library);

    void *original = reinterpret_cast<void *>(GetProcAddress(module, name));
    DWORD jump = jump_above(module, replacement);
    overwrite(export_slot(module, name), jump);
    rebind_program(original, at<void>(module, jump));
    return original;
}

void *hook_method_address(void *object, size_t slot, void *replacement)
{
    void **table = *static_cast<void ***>(object);
    return overwrite(table[slot], replacement);
}

void load_before_main(const PROCESS_INFORMATION &child, const wchar_t *library)
{
    size_t size = (wcslen(library) + 1) * sizeof(wchar_t);
    void *name = VirtualAllocEx(child.hProcess, nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    auto *load = reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32"), "LoadLibraryW"));
    if (!name || !WriteProcessMemory(child.hProcess, name, library, size, nullptr) ||
        !QueueUserAPC(reinterpret_cast<PAPCFUNC>(load), child.hThread, reinterpret_cast<ULONG_PTR>(name)))
        contract_broken("cannot load %ls: error %lu", library, GetLastError());
}

std::span<uint8_t> map_named_file(const char *variable, size_t size)
{
    const char *path = getenv(variable);
    if (!path)
        return {};

    const UniqueFile file{CreateFileA(path, GENERIC_READ | (size ? GENERIC_WRITE : 0),
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)};
    const UniqueHandle mapping{CreateFileMappingW(file, nullptr, size ? PAGE_READWRITE : PAGE_READONLY, 0, 0, nullptr)};
    void *view = MapViewOfFile(mapping, size ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, size);
    if (!view)
        contract_broken("cannot map %s", path);
    return {static_cast<uint8_t *>(view), GetFileSize(file, nullptr)};
}

void bind_imports(HMODULE image, const std::function<void *(const char *name)> &find)
{
    DWORD imports = directory(image, IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress;
    for (auto *library = at<IMAGE_IMPORT_DESCRIPTOR>(image, imports); library->Name; library++)
        for (void **slot = at<void *>(image, library->FirstThunk); *slot; slot++)
            overwrite(*slot,
                      find(at<char>(image, reinterpret_cast<size_t>(*slot) + offsetof(IMAGE_IMPORT_BY_NAME, Name))));
}

void *entry_point(HMODULE image)
{
    return at<void>(image, header(image).AddressOfEntryPoint);
}

void contract_broken(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    fputs("contract broken: ", stderr);
    vfprintf(stderr, format, arguments);
    fputc('\n', stderr);
    fflush(stderr);
    va_end(arguments);
    TerminateProcess(GetCurrentProcess(), EXIT_CONTRACT_BROKEN);
    __builtin_unreachable();
}
