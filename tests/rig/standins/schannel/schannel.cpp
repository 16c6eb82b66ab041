// What DTLS needs of SChannel and Wine's lacks, or does otherwise than Windows:
// - setting a context's MTU, which crashes there; the value is read as Windows documents it, as the path MTU, so the
//   largest message that a record carries leaves room for the IP and UDP headers and the record's own. With
//   RIG_SCHANNEL_RECORD_OVERHEAD, a record counts at least that many bytes around its message, as the suites with a
//   block cipher and a long MAC do (93 for AES-CBC with SHA-384), which the rig's provider never agrees on;
// - a flight larger than one record comes out one record per call, with SEC_I_MESSAGE_FRAGMENT, and the caller asks
//   for the next with no new input;
// - a client whose credentials hold a certificate that no authority issued is told SEC_I_INCOMPLETE_CREDENTIALS once,
//   when the server asks for a certificate, and must call again with the same input;
// - DTLS 1.2 only from Windows 10, version 1607: on an older version that Wine is told to be, credentials for it are
//   refused;
// - a server that asks for the client's certificate. The asking is done by this stand-in's Unix half, gnutls.cpp.
// It ends the process when a DTLS client asks for a stream too, or leaves the provider free to pick a certificate of
// the user's, or gives a new datagram before it has taken the last fragment of a flight.
#include "hook.h"

#include <wincrypt.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace {

constexpr DWORD MIN_MTU = 200;
constexpr DWORD MAX_MTU = 0xFFFF;
constexpr DWORD IP_AND_UDP_HEADERS = 40 + 8; // IPv6, which the dual-stack sockets may carry

constexpr DWORD FIRST_DTLS_1_2_BUILD = 14393;

constexpr size_t RECORD_HEADER = 13;
constexpr DWORD BLOCK_SIZE = 16;
constexpr size_t RECORD_LENGTH_AT = 11;
constexpr uint8_t CONTENT_HANDSHAKE = 22;
constexpr uint8_t CERTIFICATE_REQUEST = 13;

using Record = std::vector<uint8_t>;

struct ContextState {
    DWORD mtu = 0;
    DWORD record_overhead = 0;     // once known
    std::vector<Record> fragments; // of the flight, still to be handed out
    SECURITY_STATUS flight_status = SEC_E_OK;
    bool told_incomplete = false;
};

std::mutex lock;
std::map<std::pair<ULONG_PTR, ULONG_PTR>, ContextState> contexts;
std::set<std::pair<ULONG_PTR, ULONG_PTR>> datagram_credentials_without_defaults;
std::set<void *> our_buffers;

decltype(AcquireCredentialsHandleW) *real_acquire;
decltype(InitializeSecurityContextW) *real_initialize;
decltype(AcceptSecurityContext) *real_accept;
decltype(QueryContextAttributesW) *real_query;
decltype(EncryptMessage) *real_encrypt;
decltype(FreeContextBuffer) *real_free;
decltype(DeleteSecurityContext) *real_delete;

std::pair<ULONG_PTR, ULONG_PTR> key(const SecHandle *handle)
{
    return {handle->dwLower, handle->dwUpper};
}

ContextState *state_of(const CtxtHandle *context)
{
    const auto found = context ? contexts.find(key(context)) : contexts.end();
    return found == contexts.end() ? nullptr : &found->second;
}

SecBuffer *buffer_of(PSecBufferDesc description, ULONG type)
{
    for (ULONG i = 0; description && i < description->cBuffers; i++) {
        if ((description->pBuffers[i].BufferType & ~SECBUFFER_ATTRMASK) == type)
            return &description->pBuffers[i];
    }
    return nullptr;
}

bool brings_nothing(PSecBufferDesc input)
{
    const SecBuffer *token = buffer_of(input, SECBUFFER_TOKEN);
    return !token || token->cbBuffer == 0;
}

// The records of a token, or none when it is not a sequence of whole DTLS records.
std::vector<Record> records_of(const uint8_t *bytes, size_t size)
{
    std::vector<Record> records;
    for (size_t at = 0; at < size;) {
        if (size - at < RECORD_HEADER)
            return {};
        const size_t length = RECORD_HEADER + (bytes[at + RECORD_LENGTH_AT] << 8 | bytes[at + RECORD_LENGTH_AT + 1]);
        if (size - at < length)
            return {};
        records.emplace_back(bytes + at, bytes + at + length);
        at += length;
    }
    return records;
}

bool asks_for_certificate(PSecBufferDesc input)
{
    const SecBuffer *token = buffer_of(input, SECBUFFER_TOKEN);
    if (!token || !token->pvBuffer)
        return false;
    for (const Record &record : records_of(static_cast<const uint8_t *>(token->pvBuffer), token->cbBuffer)) {
        if (record.size() > RECORD_HEADER && record[0] == CONTENT_HANDSHAKE &&
            record[RECORD_HEADER] == CERTIFICATE_REQUEST)
            return true;
    }
    return false;
}

// Puts one record where the provider's token was, in a buffer that FreeContextBuffer takes back.
void hand_out(SecBuffer &token, const Record &record)
{
    void *copy = HeapAlloc(GetProcessHeap(), 0, record.size());
    memcpy(copy, record.data(), record.size());
    our_buffers.insert(copy);
    token.pvBuffer = copy;
    token.cbBuffer = static_cast<ULONG>(record.size());
}

SECURITY_STATUS next_fragment(ContextState &state, PSecBufferDesc input, PSecBufferDesc output)
{
    if (!brings_nothing(input))
        contract_broken("a new datagram while %zu fragments of the flight were not yet taken", state.fragments.size());
    SecBuffer *token = buffer_of(output, SECBUFFER_TOKEN);
    if (!token)
        contract_broken("no output token for the next fragment");
    hand_out(*token, state.fragments.front());
    state.fragments.erase(state.fragments.begin());
    return state.fragments.empty() ? state.flight_status : SEC_I_MESSAGE_FRAGMENT;
}

// What the provider answered at once comes out one record per call.
SECURITY_STATUS split_flight(ContextState &state, SECURITY_STATUS status, PSecBufferDesc output)
{
    SecBuffer *token = buffer_of(output, SECBUFFER_TOKEN);
    if (FAILED(status) || !token || !token->pvBuffer)
        return status;
    std::vector<Record> records = records_of(static_cast<const uint8_t *>(token->pvBuffer), token->cbBuffer);
    if (records.size() < 2)
        return status;

    real_free(token->pvBuffer);
    hand_out(*token, records.front());
    state.fragments.assign(records.begin() + 1, records.end());
    state.flight_status = status;
    return SEC_I_MESSAGE_FRAGMENT;
}

DWORD windows_build()
{
    using GetVersion = LONG WINAPI(OSVERSIONINFOW *);
    void *found = reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion"));
    const auto get_version = reinterpret_cast<GetVersion *>(found);
    OSVERSIONINFOW version{.dwOSVersionInfoSize = sizeof version};
    return get_version && get_version(&version) == 0 ? version.dwBuildNumber : 0;
}

SECURITY_STATUS SEC_ENTRY acquire_credentials(SEC_WCHAR *principal, SEC_WCHAR *package, ULONG use, void *logon_id,
                                              void *data, SEC_GET_KEY_FN get_key, void *argument,
                                              PCredHandle credentials, PTimeStamp expiry)
{
    const auto *settings = static_cast<const SCHANNEL_CRED *>(data);
    if (settings && settings->grbitEnabledProtocols & (SP_PROT_DTLS1_2_CLIENT | SP_PROT_DTLS1_2_SERVER) &&
        !(settings->grbitEnabledProtocols & ~(SP_PROT_DTLS1_2_CLIENT | SP_PROT_DTLS1_2_SERVER)) &&
        windows_build() < FIRST_DTLS_1_2_BUILD)
        return SEC_E_ALGORITHM_MISMATCH;
    const SECURITY_STATUS status =
        real_acquire(principal, package, use, logon_id, data, get_key, argument, credentials, expiry);
    if (status == SEC_E_OK && settings && settings->grbitEnabledProtocols & SP_PROT_DTLS1_X_CLIENT &&
        settings->dwFlags & SCH_CRED_NO_DEFAULT_CREDS) {
        std::lock_guard guard{lock};
        datagram_credentials_without_defaults.insert(key(credentials));
    }
    return status;
}

SECURITY_STATUS SEC_ENTRY initialize_context(PCredHandle credentials, PCtxtHandle context, SEC_WCHAR *target,
                                             ULONG flags, ULONG reserved, ULONG representation, PSecBufferDesc input,
                                             ULONG reserved2, PCtxtHandle new_context, PSecBufferDesc output,
                                             ULONG *granted, PTimeStamp expiry)
{
    if (!(flags & ISC_REQ_DATAGRAM))
        return real_initialize(credentials, context, target, flags, reserved, representation, input, reserved2,
                               new_context, output, granted, expiry);
    if (flags & ISC_REQ_STREAM)
        contract_broken("a DTLS client asks for a stream too");

    std::unique_lock guard{lock};
    if (!(flags & ISC_REQ_USE_SUPPLIED_CREDS) && !datagram_credentials_without_defaults.count(key(credentials)))
        contract_broken("a DTLS client lets the provider send a certificate of the user's");

    ContextState *state = state_of(context);
    if (state && !state->fragments.empty())
        return next_fragment(*state, input, output);
    if (state && !state->told_incomplete && asks_for_certificate(input)) {
        state->told_incomplete = true;
        return SEC_I_INCOMPLETE_CREDENTIALS;
    }
    guard.unlock();

    const SECURITY_STATUS status = real_initialize(credentials, context, target, flags, reserved, representation, input,
                                                   reserved2, new_context, output, granted, expiry);
    guard.lock();
    return SUCCEEDED(status) ? split_flight(contexts[key(new_context)], status, output) : status;
}

SECURITY_STATUS SEC_ENTRY accept_context(PCredHandle credentials, PCtxtHandle context, PSecBufferDesc input,
                                         ULONG flags, ULONG representation, PCtxtHandle new_context,
                                         PSecBufferDesc output, ULONG *granted, PTimeStamp expiry)
{
    if (!(flags & ASC_REQ_DATAGRAM))
        return real_accept(credentials, context, input, flags, representation, new_context, output, granted, expiry);
    if (!(flags & ASC_REQ_MUTUAL_AUTH))
        contract_broken("a DTLS server does not ask for the client's certificate");

    std::unique_lock guard{lock};
    if (ContextState *state = state_of(context); state && !state->fragments.empty())
        return next_fragment(*state, input, output);
    guard.unlock();

    const SECURITY_STATUS status =
        real_accept(credentials, context, input, flags, representation, new_context, output, granted, expiry);
    guard.lock();
    return SUCCEEDED(status) ? split_flight(contexts[key(new_context)], status, output) : status;
}

SECURITY_STATUS SEC_ENTRY set_attributes(PCtxtHandle context, ULONG attribute, void *value, ULONG size)
{
    if (!context || attribute != SECPKG_ATTR_DTLS_MTU || size != sizeof(DWORD))
        contract_broken("SetContextAttributes with attribute %lu of %lu bytes", attribute, size);

    const DWORD mtu = *static_cast<DWORD *>(value);
    if (mtu < MIN_MTU || mtu > MAX_MTU)
        return SEC_E_INVALID_PARAMETER;
    std::lock_guard guard{lock};
    contexts[key(context)].mtu = mtu;
    return SEC_E_OK;
}

// How much larger than its message a record is. Wine's header and trailer sizes allow for any cipher, so this is
// measured on messages that are never sent, which the peer takes for records that were lost. With a block cipher the
// padding adds up to a block.
DWORD measure_overhead(PCtxtHandle context, const SecPkgContext_StreamSizes &sizes)
{
    DWORD overheads[2] = {};
    for (DWORD size = 1; size <= 2; size++) {
        std::vector<uint8_t> record(sizes.cbHeader + size + sizes.cbTrailer);
        SecBuffer buffers[] = {
            {sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
            {size, SECBUFFER_DATA, record.data() + sizes.cbHeader},
            {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes.cbHeader + size},
            {},
        };
        SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
        if (real_encrypt(context, 0, &description, 0) != SEC_E_OK)
            contract_broken("no record could be measured");
        overheads[size - 1] = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer - size;
    }
    const DWORD measured = overheads[0] + (overheads[0] == overheads[1] ? 0 : BLOCK_SIZE);
    const char *told = getenv("RIG_SCHANNEL_RECORD_OVERHEAD");
    return std::max<DWORD>(measured, told ? strtoul(told, nullptr, 10) : 0);
}

// The provider's own answer, with the largest message that a record within the path MTU can carry.
SECURITY_STATUS stream_sizes(PCtxtHandle context, SecPkgContext_StreamSizes &sizes)
{
    const SECURITY_STATUS status = real_query(context, SECPKG_ATTR_STREAM_SIZES, &sizes);
    std::lock_guard guard{lock};
    ContextState *state = state_of(context);
    if (status != SEC_E_OK || !state || !state->mtu)
        return status;
    if (!state->record_overhead)
        state->record_overhead = measure_overhead(context, sizes);
    const DWORD overhead = IP_AND_UDP_HEADERS + state->record_overhead;
    sizes.cbMaximumMessage = std::min<DWORD>(sizes.cbMaximumMessage, state->mtu > overhead ? state->mtu - overhead : 0);
    return status;
}

SECURITY_STATUS SEC_ENTRY query_attributes(PCtxtHandle context, ULONG attribute, void *value)
{
    if (attribute == SECPKG_ATTR_STREAM_SIZES)
        return stream_sizes(context, *static_cast<SecPkgContext_StreamSizes *>(value));
    return real_query(context, attribute, value);
}

SECURITY_STATUS SEC_ENTRY encrypt(PCtxtHandle context, ULONG quality, PSecBufferDesc message, ULONG sequence)
{
    SecPkgContext_StreamSizes sizes;
    const SecBuffer *data = buffer_of(message, SECBUFFER_DATA);
    if (data && stream_sizes(context, sizes) == SEC_E_OK && data->cbBuffer > sizes.cbMaximumMessage)
        contract_broken("a message of %lu bytes, above the maximum of %lu", data->cbBuffer, sizes.cbMaximumMessage);
    return real_encrypt(context, quality, message, sequence);
}

SECURITY_STATUS SEC_ENTRY free_buffer(void *buffer)
{
    {
        std::lock_guard guard{lock};
        if (our_buffers.erase(buffer))
            return HeapFree(GetProcessHeap(), 0, buffer) ? SEC_E_OK : SEC_E_INVALID_HANDLE;
    }
    return real_free(buffer);
}

SECURITY_STATUS SEC_ENTRY delete_context(PCtxtHandle context)
{
    {
        std::lock_guard guard{lock};
        if (context)
            contexts.erase(key(context));
    }
    return real_delete(context);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        hook_export(L"secur32.dll", "SetContextAttributesW", set_attributes);
        real_acquire = hook_export(L"secur32.dll", "AcquireCredentialsHandleW", acquire_credentials);
        real_initialize = hook_export(L"secur32.dll", "InitializeSecurityContextW", initialize_context);
        real_accept = hook_export(L"secur32.dll", "AcceptSecurityContext", accept_context);
        real_query = hook_export(L"secur32.dll", "QueryContextAttributesW", query_attributes);
        real_encrypt = hook_export(L"secur32.dll", "EncryptMessage", encrypt);
        real_free = hook_export(L"secur32.dll", "FreeContextBuffer", free_buffer);
        real_delete = hook_export(L"secur32.dll", "DeleteSecurityContext", delete_context);
    }
    return TRUE;
}
