#include "fuzz.h"
#include "service/request.h"

void fuzz(Bytes input)
{
    const std::optional<Request> request = parse_request(input);
    if (!request)
        return;

    // Both texts are handed to Windows, which would read them only up to a NUL.
    const std::wstring texts = request->command_line + request->data_root;
    require(texts.size() <= input.size() / 2 && texts.find_first_of(L"\n\0", 0, 2) == texts.npos);
    require(request->command_line.empty() == (request->kind == RequestKind::Sas || request->kind == RequestKind::Stop));
}
