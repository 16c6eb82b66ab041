// zuzud: registers this computer with the backend as a team's, and leaves the session that it is granted where the
// application will find it. It prints nothing: every outcome is a line of install.log, in the current folder.
#include "core/api.h"
#include "core/secure.h"
#include "tesqua/file.h"
#include "tesqua/http.h"
#include "tesqua/json.h"
#include "tesqua/memory.h"
#include "tesqua/system.h"
#include "tesqua/text.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int ARGUMENT_COUNT = 9;
constexpr int32_t TIMEOUT_MS = 5'000;
constexpr uint16_t STATUS_CREATED = 201;
constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

constexpr const char *USAGE =
    "Not enough arguments\n\nzuzud.exe\n\tapi_host\n\tteam_computer_key\n\tteam_id\n"
    "\tteam_app_rule_id\n\tguest_access\n\tuser_id\n\tteam_group_id\n\tuser_email\n"
    "\tuser_bin_path\n\nUse -1 for optional integers, empty quotes (\"\") for optional strings.";

struct Arguments {
    std::string api_host;
    Secret team_computer_key;
    std::string team_id;
    std::string team_app_rule_id;
    int32_t guest_access;
    int32_t user_id;
    int32_t team_group_id;
    std::string user_email;
    std::string user_bin_path;
};

Arguments read_arguments(const wchar_t *const *words)
{
    const auto text = [&] { return narrow(*++words); };
    const auto number = [&] { return static_cast<int32_t>(wcstol(*++words, nullptr, 10)); };
    return {text(), text(), text(), text(), number(), number(), number(), text(), text()};
}

void install_log(const std::string &line)
{
    TSQ_AppendTextToFile(join_path(TSQ_GetDir(TSQ_Dir::Current), "install.log").c_str(), "%s\n", line.c_str());
}

// Returns false, for the caller to return.
bool fail(const std::string &reason)
{
    install_log("Zuzud Computer Error: " + reason);
    return false;
}

// Works on the text, since a reply that is logged need not be sound JSON.
std::string mask_session_ids(std::string_view reply)
{
    constexpr const char *BLANKS = " \t\r\n:";
    std::string text{reply};
    for (const std::string_view name : {"\"id\"", "\"session_id\""}) {
        for (size_t at = 0; (at = text.find(name, at)) != text.npos;) {
            at = text.find_first_not_of(BLANKS, at + name.size());
            if (at == text.npos || text[at] != '"')
                continue;
            const size_t end = std::min(text.find('"', ++at), text.size());
            std::fill(text.begin() + at, text.begin() + end, '*');
        }
    }
    return text;
}

std::string request_body(const Arguments &arguments)
{
    const Json body{TSQ_JSONObjectCreate()};
    json_set_string(body, "name", TSQ_GetHostname());
    json_set_bool(body, "is_guest_access", arguments.guest_access != 0);
    if (!arguments.user_email.empty())
        json_set_string(body, "user_email", arguments.user_email);
    if (arguments.user_id > 0)
        json_set_int(body, "user_id", arguments.user_id);
    if (arguments.team_group_id >= 0)
        json_set_int(body, "team_group_id", arguments.team_group_id);
    if (!arguments.team_app_rule_id.empty())
        json_set_string(body, "team_app_rule_id", arguments.team_app_rule_id);
    return json_text(body);
}

bool register_computer(const Arguments &arguments, Secret &reply)
{
    const std::string url =
        "https://" + arguments.api_host + "/zuzud/" + api_percent_encode(arguments.team_id) + "/machines";
    const Secret key = api_header_value(arguments.team_computer_key.c_str());
    const Secret headers = format_text("Content-Type:application/json\nX-Machine-Key:%s\n", key.c_str());
    const std::string body = request_body(arguments);

    Heap<void> response;
    size_t size = 0;
    uint16_t status = 0;
    if (!TSQ_HttpRequest(url.c_str(), "POST", headers.c_str(), body.data(), body.size(), nullptr, TIMEOUT_MS,
                         response.put(), &size, &status))
        return fail("HTTP Request to '" + arguments.api_host + "' failed");

    reply = static_cast<const char *>(response.get());
    TSQ_SecureZero(response, size);
    return status == STATUS_CREATED || fail(format_text("HTTP request failed with status %u\n\n%s", status,
                                                        mask_session_ids(reply.view()).c_str()));
}

bool find_session(const Secret &reply, SessionId &session_id)
{
    std::string_view text = reply.view();
    if (text.starts_with(UTF8_BYTE_ORDER_MARK))
        text.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
    const Json json = json_parse(text);
    if (!json)
        return fail("JSON parsing error");
    const TSQ_JSON *data = TSQ_JSONObjectGetItem(json, "data");
    if (!data)
        return fail("JSON parsing error: No 'data' property");
    const char *id = TSQ_JSONGetStringPtr(TSQ_JSONObjectGetItem(data, "id"));
    if (!id)
        return fail("JSON parsing error: No 'id' property");

    copy_text(session_id, id);
    return true;
}

bool store_session(const SessionId &session_id, const std::string &path)
{
    const std::vector<uint8_t> content = secure_protect_session(session_id);
    if (content.empty())
        return fail("Failed to encrypt user.bin");
    if (!TSQ_WriteFile(path.c_str(), content.data(), content.size()))
        return fail("Failed to write user.bin to '" + path + "'");

    install_log("Zuzud Computer: Successfully wrote user.bin to '" + path + "'");
    return true;
}

bool provision(const Arguments &arguments)
{
    Secret reply;
    SessionId session_id;
    ScopeExit wipe_session{[&] { TSQ_SecureZero(session_id, sizeof session_id); }};
    return register_computer(arguments, reply) && find_session(reply, session_id) &&
           store_session(session_id, arguments.user_bin_path);
}

} // namespace

int wmain(int count, wchar_t **words)
{
    const bool done = count > ARGUMENT_COUNT ? provision(read_arguments(words)) : fail(USAGE);
    return done ? EXIT_SUCCESS : EXIT_FAILURE;
}
