// Explains a status code with the backend's table of them.
#include "app/component/state.h"
#include "operator.h"

namespace {

constexpr double NOTICE_MS = 10'000;
constexpr const char *CONNECTION_HELP_URL = "https://" MORVEK_SUPPORT_HOST "/hc/en-us/articles/connection-problems";

// A longer chain is taken for a loop.
constexpr uint32_t MAX_ALIASES = 32;

const TSQ_JSON *find_entry(const TSQ_JSON *codes, int32_t code)
{
    char key[32];
    copy_text(key, std::to_string(code));
    for (uint32_t i = 0; i <= MAX_ALIASES; i++) {
        const TSQ_JSON *value = TSQ_JSONObjectGetItem(codes, key);
        if (!json_copy_string(value, "link", key))
            return value;
    }
    return nullptr;
}

} // namespace

void notice_error_code(UiState &state, int32_t code, std::string_view title, std::string_view text)
{
    const TSQ_JSON *entry = find_entry(state.error_codes, code);
    const std::string type = json_string(entry, "type").value_or("");
    const bool error = type == "error" || (type != "warning" && code < 0);

    std::string name{title};
    if (name.empty())
        name = json_string(entry, "title").value_or(error ? "Error" : "Warning");
    const std::string link = entry ? json_string(entry, "url").value_or("") : CONNECTION_HELP_URL;

    notice_raise(state, {
                            .kind = error ? NoticeKind::Error : NoticeKind::Warning,
                            .duration_ms = NOTICE_MS,
                            .title = format_text("%s [%d]", name.c_str(), code),
                            .text = entry ? json_string(entry, "desc").value_or("") : std::string{text},
                            .button = link.empty() ? "Dismiss" : json_string(entry, "label").value_or("Read More"),
                            .link = link,
                        });
}
