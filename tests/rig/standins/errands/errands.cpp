// A main library that only runs errands, so that the real loader says to the service whatever a test wants.
//
//   start              sends START as the application does; ends with the StartResult
//   send TEXT [COUNT]  sends the text unterminated, with "|" for a line feed, COUNT times over; ends with a Reply
//   stay TEXT          the same, and then stays
//   serve              tries to serve the service's pipe; stays if that works, and ends with NONE if not
//   open TARGET        opens a link or a file with the user's shell, as the application's links do
//
// A copy that the service started stays too. To stay is to wait for a file C:\logon\exit-PROCESS with an exit code.
#include "core/entry.h"
#include "core/process.h"
#include "core/service_pipe.h"
#include "logon/logon.h"
#include "tesqua/file.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

enum Reply {
    OK = 10,
    NOT_OK,
    NONE
};

Reply send(const char *text, int count)
{
    std::wstring request;
    for (const std::wstring piece = widen(text); count > 0; count--)
        request += piece;
    std::ranges::replace(request, L'|', L'\n');
    char reply[SERVICE_REPLY_SIZE];
    DWORD size = 0;
    if (!CallNamedPipeW(SERVICE_PIPE_NAME, request.data(), static_cast<DWORD>(request.size() * sizeof(wchar_t)), reply,
                        sizeof reply, &size, NMPWAIT_WAIT_FOREVER))
        return NONE;
    const std::string_view answer{reply, size};
    return answer == std::string_view{"OK", 3} ? OK : answer == std::string_view{"NOT_OK", 7} ? NOT_OK : NONE;
}

int32_t stay(const char *data_folder)
{
    journal("staying\tprocess=%lu\tappdata=%s\tfolder=%s", GetCurrentProcessId(), getenv("APPDATA"), data_folder);
    for (;; Sleep(50))
        if (const auto code = read_file(format_text("C:\\logon\\exit-%lu", GetCurrentProcessId()).c_str()))
            return std::stoi(*code);
}

} // namespace

extern "C" __declspec(dllexport) EntryFunc wx_main;

int32_t wx_main(int32_t *, char **argv, const char *data_folder, const char *)
{
    const std::string_view errand = argv[1];
    if (argument_version(argv, SERVICE_MARKER) >= 0)
        return stay(data_folder);
    if (errand == "start")
        return static_cast<int32_t>(process_send_start(argv));
    if (errand == "open") {
        process_open_as_user(argv[2]);
        return 0;
    }
    if (errand == "serve") {
        const UniqueFile pipe{
            CreateNamedPipeW(SERVICE_PIPE_NAME, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 2, 0, 0, 0, nullptr)};
        return pipe ? stay(data_folder) : NONE;
    }
    // The loader's marker follows the arguments.
    const bool counted = argv[3] && isdigit(static_cast<unsigned char>(argv[3][0]));
    const Reply reply = send(argv[2], counted ? atoi(argv[3]) : 1);
    return errand == "stay" && reply == OK ? stay(data_folder) : reply;
}
