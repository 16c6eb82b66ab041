#include "core/secure.h"

#include "core/registry.h"
#include "core/status.h"
#include "tesqua/bytes.h"
#include "tesqua/crypto.h"
#include "tesqua/file.h"
#include "tesqua/system.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <dpapi.h>

#include <cstring>

namespace {

constexpr const char *SESSION_MEMBER = "session_id";
constexpr const char *DEVICE_FILE = "devid.bin";
constexpr const char *DEVICE_MEMBER = "device_id";
constexpr size_t DEVICE_ID_BYTES = 16;
constexpr size_t MAX_DEVICE_ID_LENGTH = 35;
constexpr size_t MAX_MACHINE_ID_LENGTH = 511;

DATA_BLOB blob_of(const char *data, size_t size)
{
    return {static_cast<DWORD>(size), reinterpret_cast<BYTE *>(const_cast<char *>(data))};
}

std::optional<Secret> unprotect(const std::string &file)
{
    DATA_BLOB input = blob_of(file.data(), file.size());
    DATA_BLOB output{};
    if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, 0, &output))
        return std::nullopt;
    const LocalPtr<BYTE> owner{output.pbData};
    const Secret text = text_of({output.pbData, output.cbData});
    TSQ_SecureZero(output.pbData, output.cbData);
    return text;
}

// Its own inverse.
Secret scramble(std::string_view text, std::string_view key)
{
    std::string result{text};
    for (size_t i = 0; i < result.size() && !key.empty(); i++)
        result[i] ^= key[i % key.size()];
    return result;
}

// A wrong key gives noise, and noise that begins like a number or ends early can pass for JSON.
Json parse_unscrambled(const Secret &text)
{
    if (text.view().find('\0') != std::string_view::npos)
        return {};
    Json json = json_parse(text.view());
    return json && TSQ_JSONGetType(json) == TSQ_JSONType::Object ? std::move(json) : Json{};
}

bool write_bytes(const char *folder, const char *name, Bytes bytes)
{
    return !bytes.empty() && TSQ_WriteFile(join_path(folder, name).c_str(), bytes.data(), bytes.size());
}

std::string user_name()
{
    wchar_t name[257];
    DWORD length = std::size(name);
    return GetUserNameW(name, &length) ? narrow(name) : "unknown";
}

} // namespace

std::vector<uint8_t> secure_protect(const char *text)
{
    DATA_BLOB input = blob_of(text, strlen(text) + 1);
    DATA_BLOB output{};
    if (!CryptProtectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &output))
        return {};
    const LocalPtr<BYTE> owner{output.pbData};
    return {output.pbData, output.pbData + output.cbData};
}

bool secure_write_protected(const char *text, const char *folder, const char *name)
{
    return write_bytes(folder, name, secure_protect(text));
}

bool secure_write(const char *folder, const char *name, const TSQ_JSON *object)
{
    const Secret text = json_text(object);
    const std::vector<uint8_t> blob = secure_protect(text.c_str());
    if (blob.empty() && !TSQ_JSONObjectGetItem(object, SESSION_MEMBER))
        return write_bytes(folder, name, bytes_of(scramble(text.view(), secure_machine_id()).view()));
    return write_bytes(folder, name, blob);
}

Json secure_read(const char *folder, const char *name)
{
    const std::optional<std::string> file = read_file(join_path(folder, name).c_str());
    if (!file)
        return {};
    if (const std::optional<Secret> text = unprotect(*file))
        return json_parse(text->view());

    for (const std::string &key : {secure_machine_id(), std::string{TSQ_GetHostname()}}) {
        const Secret text = scramble(*file, key);
        if (Json object = parse_unscrambled(text)) {
            secure_write_protected(text.c_str(), folder, name);
            return object;
        }
    }
    return {};
}

std::vector<uint8_t> secure_protect_session(const char *session_id)
{
    const Json object{TSQ_JSONObjectCreate()};
    json_set_string(object, SESSION_MEMBER, session_id);
    return secure_protect(Secret{json_text(object)}.c_str());
}

bool secure_write_session(const char *folder, const char *session_id)
{
    return write_bytes(folder, SESSION_FILE, secure_protect_session(session_id));
}

int32_t secure_read_session(const char *folder, SessionId &session_id)
{
    TSQ_SecureZero(session_id, sizeof session_id);
    if (json_copy_string(secure_read(folder, SESSION_FILE), SESSION_MEMBER, session_id))
        return MORVEK_OK;
    TSQ_SecureZero(session_id, sizeof session_id);
    return MORVEK_ERR_NO_SESSION;
}

std::string secure_device_id(const char *folder)
{
    Json object = secure_read(folder, DEVICE_FILE);
    if (!object || TSQ_JSONGetType(object) != TSQ_JSONType::Object)
        object.reset(TSQ_JSONObjectCreate());
    const std::optional<std::string> stored = json_string(object, DEVICE_MEMBER);
    if (stored && stored->size() <= MAX_DEVICE_ID_LENGTH)
        return *stored;

    uint8_t random[DEVICE_ID_BYTES];
    TSQ_GetRandomBytes(random, sizeof random);
    std::string id = hex_text(random);
    json_set_string(object, DEVICE_MEMBER, id);
    secure_write(folder, DEVICE_FILE, object);
    return id;
}

std::string secure_machine_id()
{
    const std::optional<std::wstring> guid = reg_read_string(L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                                                             MAX_MACHINE_ID_LENGTH, RegistryText::Plain);
    return (guid ? narrow(*guid) : user_name()).substr(0, MAX_MACHINE_ID_LENGTH);
}
