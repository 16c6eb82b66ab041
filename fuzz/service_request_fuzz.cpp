#include "fuzz.h"
#include "service/request.h"

void fuzz(Bytes input)
{
    const std::optional<Request> request = parse_request(input);
    if (!request)
        return;

    // The command line is handed to Windows, which would read it only up to a NUL.
    const std::wstring &text = request->command_line;
    require(text.size() <= input.size() / 2 && text.find_first_of(L"\n\0", 0, 2) == text.npos);
    require(request->command_line.empty() == (request->kind == RequestKind::Sas || request->kind == RequestKind::Stop));
}
