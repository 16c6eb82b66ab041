// Counts where a program's memory is, for a soak that asks: the blocks that each module holds live from the C
// runtime's heap, with the call sites that hold the most; the heaps of the process; its committed pages by kind.
//
// RIG_MEMORY_COUNT names a folder. When a file "ask" there holds a number not answered yet, the count is written to
// "windows-NUMBER.txt"; the Unix half (memory_count_unix.cpp) answers the same number in "unix-NUMBER.txt".
//
// Every thread of the program comes through the allocation hooks; the table of live blocks is split into shards, each
// under its own lock, and lives on a heap of its own, so that counting never allocates from the heap it counts, and
// never while it holds one of those locks.
#include "asked.h"
#include "hook.h"

#include <psapi.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t SHARDS = 64;
constexpr DWORD FRAMES = 8;
constexpr size_t SITES_SHOWN = 40;
constexpr DWORD POLL_MS = 250;

HANDLE own_heap()
{
    static HANDLE heap = HeapCreate(0, 0, 0);
    return heap;
}

// Keeps the tables off the counted heap.
template <typename T>
struct OwnAllocator {
    using value_type = T;
    OwnAllocator() = default;
    template <typename U>
    OwnAllocator(const OwnAllocator<U> &)
    {
    }
    T *allocate(size_t count) { return static_cast<T *>(HeapAlloc(own_heap(), 0, count * sizeof(T))); }
    void deallocate(T *block, size_t) { HeapFree(own_heap(), 0, block); }
    bool operator==(const OwnAllocator &) const = default;
};

using Frames = std::array<void *, FRAMES>;

struct FramesHash {
    size_t operator()(const Frames &frames) const
    {
        size_t hash = 0;
        for (void *frame : frames)
            hash = hash * 1'000'003 ^ reinterpret_cast<size_t>(frame);
        return hash;
    }
};

template <typename Key, typename Value, typename Hash = std::hash<Key>>
using Table = std::unordered_map<Key, Value, Hash, std::equal_to<Key>, OwnAllocator<std::pair<const Key, Value>>>;
template <typename Key, typename Value>
using Ordered = std::map<Key, Value, std::less<Key>, OwnAllocator<std::pair<const Key, Value>>>;
template <typename T>
using List = std::vector<T, OwnAllocator<T>>;

struct Block {
    size_t size;
    uint32_t site;
};

struct Shard {
    SRWLOCK lock = SRWLOCK_INIT;
    Table<void *, Block> blocks;
};

struct Sites {
    SRWLOCK lock = SRWLOCK_INIT;
    Table<Frames, uint32_t, FramesHash> index;
    List<Frames> frames;
};

Shard shards[SHARDS];
Sites sites;

void *(*real_malloc)(size_t);
void *(*real_calloc)(size_t, size_t);
void *(*real_realloc)(void *, size_t);
void (*real_free)(void *);
void *(*real_aligned_malloc)(size_t, size_t);
void (*real_aligned_free)(void *);

Shard &shard_of(void *block)
{
    return shards[(reinterpret_cast<uintptr_t>(block) >> 4) % SHARDS];
}

// The frames below are this function's, remember's and the hook's.
__attribute__((noinline)) uint32_t site_of_caller()
{
    Frames frames{};
    RtlCaptureStackBackTrace(3, FRAMES, frames.data(), nullptr);
    AcquireSRWLockExclusive(&sites.lock);
    auto [place, added] = sites.index.try_emplace(frames, static_cast<uint32_t>(sites.frames.size()));
    if (added)
        sites.frames.push_back(frames);
    const uint32_t site = place->second;
    ReleaseSRWLockExclusive(&sites.lock);
    return site;
}

__attribute__((noinline)) void remember(void *block, size_t size)
{
    if (!block)
        return;
    const uint32_t site = site_of_caller();
    Shard &shard = shard_of(block);
    AcquireSRWLockExclusive(&shard.lock);
    shard.blocks[block] = {size, site};
    ReleaseSRWLockExclusive(&shard.lock);
}

void forget(void *block)
{
    if (!block)
        return;
    Shard &shard = shard_of(block);
    AcquireSRWLockExclusive(&shard.lock);
    shard.blocks.erase(block);
    ReleaseSRWLockExclusive(&shard.lock);
}

// Each hook is its own frame, so the site's first frame is the caller's.
__attribute__((noinline)) void *counted_malloc(size_t size)
{
    void *block = real_malloc(size);
    remember(block, size);
    return block;
}

__attribute__((noinline)) void *counted_calloc(size_t count, size_t size)
{
    void *block = real_calloc(count, size);
    remember(block, count * size);
    return block;
}

__attribute__((noinline)) void *counted_realloc(void *old, size_t size)
{
    void *block = real_realloc(old, size);
    if (block || size == 0)
        forget(old);
    remember(block, size);
    return block;
}

__attribute__((noinline)) void counted_free(void *block)
{
    forget(block);
    real_free(block);
}

__attribute__((noinline)) void *counted_aligned_malloc(size_t size, size_t alignment)
{
    void *block = real_aligned_malloc(size, alignment);
    remember(block, size);
    return block;
}

__attribute__((noinline)) void counted_aligned_free(void *block)
{
    forget(block);
    real_aligned_free(block);
}

std::string module_of(void *address)
{
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH] = L"?";
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(address), &module))
        GetModuleFileNameW(module, path, MAX_PATH);
    const wchar_t *name = wcsrchr(path, L'\\');
    char text[MAX_PATH * 3];
    snprintf(text, sizeof text, "%ls+%#zx", name ? name + 1 : path,
             static_cast<size_t>(static_cast<uint8_t *>(address) - reinterpret_cast<uint8_t *>(module)));
    return text;
}

std::string module_name(void *address)
{
    const std::string where = module_of(address);
    return where.substr(0, where.find('+'));
}

struct Held {
    size_t bytes = 0;
    size_t blocks = 0;
};

void count_blocks(FILE *out)
{
    Ordered<uint32_t, Held> by_site;
    for (Shard &shard : shards) {
        AcquireSRWLockShared(&shard.lock);
        for (const auto &[block, held] : shard.blocks) {
            by_site[held.site].bytes += held.size;
            by_site[held.site].blocks++;
        }
        ReleaseSRWLockShared(&shard.lock);
    }

    List<std::pair<Held, Frames>> listed;
    listed.reserve(by_site.size());
    AcquireSRWLockShared(&sites.lock);
    for (const auto &[site, held] : by_site)
        listed.emplace_back(held, sites.frames[site]);
    ReleaseSRWLockShared(&sites.lock);

    std::map<std::string, Held> by_module;
    Held total;
    for (const auto &[held, frames] : listed) {
        Held &module = by_module[module_name(frames[0])];
        module.bytes += held.bytes;
        module.blocks += held.blocks;
        total.bytes += held.bytes;
        total.blocks += held.blocks;
    }
    fprintf(out, "malloc total %zu %zu\n", total.bytes, total.blocks);
    for (const auto &[name, held] : by_module)
        fprintf(out, "malloc module %s %zu %zu\n", name.c_str(), held.bytes, held.blocks);

    // The sites that hold the most bytes, then those that hold the most blocks.
    for (const auto most : {&Held::bytes, &Held::blocks}) {
        std::ranges::sort(listed, [&](const auto &a, const auto &b) { return a.first.*most > b.first.*most; });
        for (size_t i = 0; i < std::min(listed.size(), SITES_SHOWN); i++) {
            fprintf(out, "malloc site %zu %zu", listed[i].first.bytes, listed[i].first.blocks);
            for (void *frame : listed[i].second)
                if (frame)
                    fprintf(out, " %s", module_of(frame).c_str());
            fputc('\n', out);
        }
    }
}

void count_heaps(FILE *out)
{
    HANDLE heaps[256];
    const DWORD count = std::min<DWORD>(GetProcessHeaps(256, heaps), 256);
    HMODULE ucrt = GetModuleHandleW(L"ucrtbase.dll");
    HMODULE msvcrt = GetModuleHandleW(L"msvcrt.dll");
    const auto heap_of = [](HMODULE crt) -> HANDLE {
        auto get = crt ? reinterpret_cast<intptr_t (*)()>(GetProcAddress(crt, "_get_heap_handle")) : nullptr;
        return get ? reinterpret_cast<HANDLE>(get()) : nullptr;
    };
    const HANDLE ucrt_heap = heap_of(ucrt), msvcrt_heap = heap_of(msvcrt);
    for (DWORD i = 0; i < count; i++) {
        if (heaps[i] == own_heap())
            continue;
        size_t busy = 0, committed = 0, blocks = 0;
        PROCESS_HEAP_ENTRY entry{};
        HeapLock(heaps[i]);
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_REGION)
                committed += entry.Region.dwCommittedSize;
            else if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                busy += entry.cbData;
                blocks++;
            }
        }
        HeapUnlock(heaps[i]);
        const char *name = heaps[i] == GetProcessHeap() ? "process"
                           : heaps[i] == ucrt_heap      ? "ucrtbase"
                           : heaps[i] == msvcrt_heap    ? "msvcrt"
                                                        : "other";
        fprintf(out, "heap %s %p %zu %zu %zu\n", name, heaps[i], busy, blocks, committed);
    }
}

void count_pages(FILE *out)
{
    std::map<std::string, size_t> committed;
    MEMORY_BASIC_INFORMATION region;
    for (uint8_t *at = nullptr; VirtualQuery(at, &region, sizeof region); at += region.RegionSize) {
        if (region.State != MEM_COMMIT)
            continue;
        std::string kind = region.Type == MEM_IMAGE ? "image" : region.Type == MEM_MAPPED ? "mapped" : "private";
        if (region.Type == MEM_PRIVATE && region.RegionSize >= 512 * 1024)
            fprintf(out, "region %p %zu %p\n", region.BaseAddress, region.RegionSize, region.AllocationBase);
        committed[kind] += region.RegionSize;
        if (region.Type == MEM_IMAGE)
            committed["image " + module_name(region.BaseAddress)] += region.RegionSize;
    }
    for (const auto &[kind, bytes] : committed)
        fprintf(out, "committed %s %zu\n", kind.c_str(), bytes);
    PROCESS_MEMORY_COUNTERS_EX counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters), sizeof counters);
    fprintf(out, "working set %zu\nprivate usage %zu\n", counters.WorkingSetSize, counters.PrivateUsage);
}

DWORD WINAPI answer(void *)
{
    const std::string folder = getenv("RIG_MEMORY_COUNT");
    answer_each_number(
        folder + "\\ask", [] { Sleep(POLL_MS); },
        [&](long number) {
            const std::string report = folder + "\\windows-" + std::to_string(number);
            FILE *out = fopen((report + ".tmp").c_str(), "w");
            if (!out)
                return false;
            count_blocks(out);
            count_heaps(out);
            count_pages(out);
            fclose(out);
            return MoveFileA((report + ".tmp").c_str(), (report + ".txt").c_str()) != 0;
        });
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason != DLL_PROCESS_ATTACH || !getenv("RIG_MEMORY_COUNT"))
        return TRUE;
    real_malloc = hook_export(L"ucrtbase.dll", "malloc", counted_malloc);
    real_calloc = hook_export(L"ucrtbase.dll", "calloc", counted_calloc);
    real_realloc = hook_export(L"ucrtbase.dll", "realloc", counted_realloc);
    real_free = hook_export(L"ucrtbase.dll", "free", counted_free);
    real_aligned_malloc = hook_export(L"ucrtbase.dll", "_aligned_malloc", counted_aligned_malloc);
    real_aligned_free = hook_export(L"ucrtbase.dll", "_aligned_free", counted_aligned_free);
    CloseHandle(CreateThread(nullptr, 0, answer, nullptr, 0, nullptr));
    return TRUE;
}
