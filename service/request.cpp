#include "request.h"

#include "core/service_pipe.h"

#include <vector>

namespace {

constexpr size_t MAX_FIELDS = 4;

std::vector<std::wstring> split_fields(Bytes message)
{
    ByteReader in{message};
    std::vector<std::wstring> fields;
    std::wstring field;
    for (bool more = true; more && fields.size() < MAX_FIELDS;) {
        // Past its end the reader gives zeros.
        const wchar_t unit = in.u16le();
        more = unit != L'\0';
        if (more && unit != L'\n') {
            field += unit;
        } else if (!field.empty()) {
            fields.push_back(field);
            field.clear();
        }
    }
    return fields;
}

} // namespace

std::optional<Request> parse_request(Bytes message)
{
    const std::vector<std::wstring> fields = split_fields(message);
    const auto is = [&](const wchar_t *name, size_t count) { return fields.size() == count && fields[0] == name; };

    if (is(SERVICE_REQUEST_START, MAX_FIELDS))
        return Request{RequestKind::Start, fields[2]};
    if (is(SERVICE_REQUEST_UPDATE, 3))
        return Request{RequestKind::Update, fields[1]};
    if (is(SERVICE_REQUEST_SAS, 1))
        return Request{RequestKind::Sas};
    if (is(SERVICE_REQUEST_STOP, 1))
        return Request{RequestKind::Stop};
    return std::nullopt;
}
