// Times an object of 80,000 members whose keys all fall into one bucket beside one of as many ordinary keys of the same
// length: parsing it, looking every key up, writing it and freeing it. Prints "figure KEYS STEP MS" for each run.
#include "tesqua/hash.h"
#include "tesqua/json.h"
#include "tesqua/text.h"
#include "tesqua/time.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t MEMBERS = 80'000;
constexpr uint32_t OBJECT_BUCKETS = 64; // as every JSON object has, which fixes the order of its members
constexpr int RUNS = 3;

std::vector<std::string> keys(bool colliding)
{
    std::vector<std::string> keys;
    for (uint32_t i = 0; keys.size() < MEMBERS; i++) {
        std::string key = format_text("k%07u", i);
        if (!colliding || TSQ_DJB2(key.c_str()) % OBJECT_BUCKETS == 0)
            keys.push_back(std::move(key));
    }
    return keys;
}

std::string object_text(const std::vector<std::string> &keys)
{
    std::string text = "{";
    for (const std::string &key : keys)
        text += format_text("%s\"%s\":1", text.size() > 1 ? "," : "", key.c_str());
    return text + "}";
}

void report(const char *subject, const char *step, TSQ_Time begin)
{
    printf("figure %s %s %f\n", subject, step, ms_since(begin));
}

void measure(const char *subject, const std::vector<std::string> &keys)
{
    const std::string text = object_text(keys);

    TSQ_Time begin = TSQ_GetTime();
    Json json = json_parse(text);
    report(subject, "parse", begin);

    begin = TSQ_GetTime();
    size_t found = 0;
    for (const std::string &key : keys)
        found += TSQ_JSONObjectGetItem(json, key.c_str()) != nullptr;
    report(subject, "look_up", begin);

    begin = TSQ_GetTime();
    const size_t written = json_text(json).size();
    report(subject, "write", begin);

    begin = TSQ_GetTime();
    json.reset();
    report(subject, "free", begin);

    if (found != keys.size() || written != text.size()) {
        fprintf(stderr, "%s: %zu of %zu keys found, %zu of %zu bytes written\n", subject, found, keys.size(), written,
                text.size());
        exit(1);
    }
}

} // namespace

int main()
{
    const std::vector<std::string> colliding = keys(true), ordinary = keys(false);
    for (int run = 0; run < RUNS; run++) {
        measure("colliding", colliding);
        measure("ordinary", ordinary);
        fflush(stdout);
    }
}
