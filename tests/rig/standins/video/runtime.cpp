#include "runtime.h"

#include <atomic>

namespace {

struct Census {
    std::atomic<int64_t> objects = 0;
    ~Census() { report("left", {{"objects", objects}}); }
} census;

} // namespace

std::optional<std::string> variable(const char *name)
{
    char value[256];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::optional<std::string>{value} : std::nullopt;
}

std::optional<int> fault(int usual_result, const std::string &call)
{
    const std::string wanted = variable("RIG_VIDEO_FAULT").value_or("");
    if (wanted == call)
        return usual_result;
    if (wanted.starts_with(call + '='))
        return std::stoi(wanted.substr(call.size() + 1));
    if (wanted.starts_with(call + '#')) {
        // CALL#N: only the Nth call of it fails, counted from 1 across the process.
        static std::atomic<int> calls = 0;
        if (++calls == std::stoi(wanted.substr(call.size() + 1)))
            return usual_result;
    }
    return std::nullopt;
}

void report(const char *topic, std::initializer_list<std::pair<std::string, int64_t>> values)
{
    if (!variable("RIG_VIDEO_REPORT"))
        return;

    std::string line = std::string{"video: "} + topic;
    for (const auto &[name, value] : values)
        line += ' ' + name + '=' + std::to_string(value);
    line += '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

Counted::Counted()
{
    census.objects++;
}

Counted::~Counted()
{
    census.objects--;
}
