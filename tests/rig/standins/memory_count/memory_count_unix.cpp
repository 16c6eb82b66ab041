// Preloaded into Wine's process beside memory_count.dll: counts what lies below Windows. Every block of the C
// library's heap (the graphics driver's, the sound server's client's, Wine's own Unix side) is counted under the
// call stack that asked for it, and the resident pages under what they map.
//
// The allocator's functions are replaced for the whole process: each block carries a header that names its call site,
// so that freeing it takes its bytes off that site. A block without the header was not counted and is left alone.
// Sites are added under a spin lock and counted with atomics; a thread that is inside the counting allocates
// uncounted, so that walking its stack may allocate.
#include "../asked.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {

constexpr unsigned POLL_US = 250'000;
constexpr uint32_t MAGIC = 0x6d656d63;
constexpr int FRAMES = 8;
constexpr size_t SITES = 1 << 16;
constexpr size_t SITES_SHOWN = 40;

struct alignas(16) Header {
    uint32_t magic;
    uint32_t site;
    size_t size;
    void *raw;
    size_t pad;
};
static_assert(sizeof(Header) == 32);

struct Site {
    std::atomic<uint64_t> hash;
    void *frames[FRAMES];
    std::atomic<int64_t> bytes;
    std::atomic<int64_t> blocks;
};

Site sites[SITES];
std::atomic_flag adding = ATOMIC_FLAG_INIT;
thread_local bool inside [[gnu::tls_model("initial-exec")]] = false;
std::atomic<bool> ready{false};

uint32_t site_of_caller()
{
    if (inside || !ready)
        return 0;
    inside = true;
    void *frames[FRAMES + 2] = {};
    const int count = backtrace(frames, FRAMES + 2);
    uint64_t hash = 1469598103934665603ull;
    for (int i = 2; i < count; i++)
        hash = (hash ^ reinterpret_cast<uintptr_t>(frames[i])) * 1099511628211ull;
    hash |= 1;
    size_t slot = hash % (SITES - 1) + 1;
    for (size_t probes = 0; probes < SITES; probes++, slot = slot % (SITES - 1) + 1) {
        const uint64_t there = sites[slot].hash.load(std::memory_order_acquire);
        if (there == hash)
            break;
        if (there != 0)
            continue;
        while (adding.test_and_set(std::memory_order_acquire)) {
        }
        if (sites[slot].hash.load(std::memory_order_relaxed) == 0) {
            std::copy(frames + 2, frames + std::max(count, 2), sites[slot].frames);
            sites[slot].hash.store(hash, std::memory_order_release);
        }
        adding.clear(std::memory_order_release);
        if (sites[slot].hash.load(std::memory_order_acquire) == hash)
            break;
    }
    inside = false;
    return sites[slot].hash.load(std::memory_order_relaxed) == hash ? static_cast<uint32_t>(slot) : 0;
}

void *mark(void *raw, void *user, size_t size)
{
    if (!raw)
        return nullptr;
    Header *header = static_cast<Header *>(user) - 1;
    *header = {MAGIC, site_of_caller(), size, raw, 0};
    sites[header->site].bytes += static_cast<int64_t>(size);
    sites[header->site].blocks++;
    return user;
}

Header *header_of(void *user)
{
    Header *header = static_cast<Header *>(user) - 1;
    return user && header->magic == MAGIC ? header : nullptr;
}

void unmark(Header *header)
{
    sites[header->site].bytes -= static_cast<int64_t>(header->size);
    sites[header->site].blocks--;
    header->magic = 0;
}

void *aligned(size_t alignment, size_t size)
{
    if (alignment <= alignof(Header))
        return malloc(size);
    alignment = std::max(alignment, sizeof(Header));
    char *raw = static_cast<char *>(__libc_memalign(alignment, size + alignment));
    return mark(raw, raw + alignment, size);
}

} // namespace

extern "C" {

void *malloc(size_t size)
{
    char *raw = static_cast<char *>(__libc_malloc(size + sizeof(Header)));
    return mark(raw, raw + sizeof(Header), size);
}

void *calloc(size_t count, size_t size)
{
    if (size && count > (SIZE_MAX - sizeof(Header)) / size)
        return nullptr;
    char *raw = static_cast<char *>(__libc_calloc(1, count * size + sizeof(Header)));
    return mark(raw, raw + sizeof(Header), count * size);
}

void free(void *user)
{
    if (Header *header = header_of(user)) {
        void *raw = header->raw;
        unmark(header);
        __libc_free(raw);
    } else {
        __libc_free(user);
    }
}

void *realloc(void *user, size_t size)
{
    Header *header = header_of(user);
    if (!header)
        return user ? __libc_realloc(user, size) : malloc(size);
    if (size == 0) {
        free(user);
        return nullptr;
    }
    void *moved = malloc(size);
    if (moved) {
        memcpy(moved, user, std::min(size, header->size));
        free(user);
    }
    return moved;
}

void *memalign(size_t alignment, size_t size)
{
    return aligned(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
    return aligned(alignment, size);
}

int posix_memalign(void **place, size_t alignment, size_t size)
{
    *place = aligned(alignment, size);
    return *place || !size ? 0 : ENOMEM;
}

void *valloc(size_t size)
{
    return aligned(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
}

void *pvalloc(size_t size)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return aligned(page, (size + page - 1) / page * page);
}

size_t malloc_usable_size(void *user)
{
    if (Header *header = header_of(user))
        return header->size;
    static auto real = reinterpret_cast<size_t (*)(void *)>(dlsym(RTLD_NEXT, "malloc_usable_size"));
    return user ? real(user) : 0;
}
}

namespace {

// The launcher and the program's children are preloaded as well; only the process that loaded the Windows half is
// counted.
bool counted()
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.ends_with("/memory_count.dll"))
            return true;
    return false;
}

std::string library_of(void *address)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return "?";
    const char *name = strrchr(info.dli_fname, '/');
    return name ? name + 1 : info.dli_fname;
}

std::string describe(void *address)
{
    Dl_info info{};
    char text[256];
    if (!dladdr(address, &info) || !info.dli_fname)
        snprintf(text, sizeof text, "%p", address);
    else if (info.dli_sname)
        snprintf(text, sizeof text, "%s:%s+%#zx", library_of(address).c_str(), info.dli_sname,
                 static_cast<size_t>(static_cast<char *>(address) - static_cast<char *>(info.dli_saddr)));
    else
        snprintf(text, sizeof text, "%s+%#zx", library_of(address).c_str(),
                 static_cast<size_t>(static_cast<char *>(address) - static_cast<char *>(info.dli_fbase)));
    return text;
}

// The first library on the stack that is not a general-purpose allocator or container.
std::string owner_of(const Site &site)
{
    static const char *const GENERAL[] = {"libc.so", "libstdc++", "libglib-2.0", "libgobject", "libgcc_s", "?"};
    std::string first = "?";
    for (void *frame : site.frames) {
        if (!frame)
            break;
        const std::string library = library_of(frame);
        if (first == "?")
            first = library;
        if (std::none_of(std::begin(GENERAL), std::end(GENERAL),
                         [&](const char *general) { return library.starts_with(general); }))
            return library;
    }
    return first;
}

void count_blocks(FILE *out)
{
    std::vector<const Site *> live;
    std::map<std::string, std::pair<int64_t, int64_t>> by_library;
    int64_t bytes = 0, blocks = 0;
    for (const Site &site : sites) {
        const int64_t held = site.bytes, count = site.blocks;
        if (count == 0)
            continue;
        live.push_back(&site);
        auto &library = by_library[&site == sites ? "(uncounted)" : owner_of(site)];
        library.first += held;
        library.second += count;
        bytes += held;
        blocks += count;
    }
    fprintf(out, "libc total %lld %lld\n", static_cast<long long>(bytes), static_cast<long long>(blocks));
    for (const auto &[name, held] : by_library)
        fprintf(out, "libc library %s %lld %lld\n", name.c_str(), static_cast<long long>(held.first),
                static_cast<long long>(held.second));
    std::ranges::sort(live, [](const Site *a, const Site *b) { return a->bytes > b->bytes; });
    for (size_t i = 0; i < std::min(live.size(), SITES_SHOWN); i++) {
        fprintf(out, "libc site %lld %lld", static_cast<long long>(live[i]->bytes.load()),
                static_cast<long long>(live[i]->blocks.load()));
        for (void *frame : live[i]->frames)
            if (frame)
                fprintf(out, " %s", describe(frame).c_str());
        fputc('\n', out);
    }
}

void count_pages(FILE *out)
{
    const struct mallinfo2 heap = mallinfo2();
    fprintf(out, "libc arena %zu\nlibc mapped %zu\nlibc used %zu\nlibc free %zu\n", heap.arena, heap.hblkhd,
            heap.uordblks + heap.hblkhd, heap.fordblks);

    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS") || line.starts_with("Rss"))
            fprintf(out, "status %s\n", line.c_str());

    // Resident kilobytes by what is mapped; large anonymous mappings one by one, by where they start.
    std::map<std::string, long> resident;
    std::string range;
    std::ifstream maps("/proc/self/smaps");
    std::string mapped = "?";
    for (std::string line; std::getline(maps, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "Rss:") {
            long kilobytes = 0;
            words >> kilobytes;
            resident[mapped] += kilobytes;
            if (mapped == "[anonymous]" && kilobytes >= 512)
                fprintf(out, "anonymous %s %ld\n", range.c_str(), kilobytes);
        } else if (first.find('-') != std::string::npos && !first.ends_with(':')) {
            std::string permissions, offset, device, inode, name;
            words >> permissions >> offset >> device >> inode;
            std::getline(words >> std::ws, name);
            mapped = name.empty() ? "[anonymous]" : name;
            range = first;
            if (mapped.starts_with("/memfd:"))
                mapped = mapped.substr(0, mapped.find(' '));
        }
    }
    for (const auto &[name, kilobytes] : resident)
        if (kilobytes >= 1024)
            fprintf(out, "resident %ld %s\n", kilobytes, name.c_str());
}

void *answer(void *folder_name)
{
    inside = true;
    const std::string folder = static_cast<const char *>(folder_name);
    answer_each_number(
        folder + "/ask", [] { usleep(POLL_US); },
        [&](long number) {
            if (!counted())
                return false;
            const std::string report = folder + "/unix-" + std::to_string(number);
            FILE *out = fopen((report + ".tmp").c_str(), "w");
            if (!out)
                return false;
            count_blocks(out);
            count_pages(out);
            fclose(out);
            return rename((report + ".tmp").c_str(), (report + ".txt").c_str()) == 0;
        });
}

__attribute__((constructor)) void start()
{
    const char *folder = getenv("RIG_MEMORY_COUNT_UNIX");
    if (!folder)
        return;
    // The first walk of a stack loads the unwinder, which allocates.
    inside = true;
    void *frames[2];
    backtrace(frames, 2);
    inside = false;
    ready = true;
    start_unix_thread(answer, strdup(folder));
}

} // namespace
