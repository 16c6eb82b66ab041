#include "record.h"
#include "session.h"

namespace {

constexpr double RETRANSMIT_MS = 1000;

// The provider would otherwise look for a certificate of the user's to send, with the user's name in it.
constexpr ULONG CLIENT_FLAGS = ISC_REQ_REPLAY_DETECT | ISC_REQ_SEQUENCE_DETECT | ISC_REQ_CONFIDENTIALITY |
                               ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_DATAGRAM | ISC_REQ_USE_SUPPLIED_CREDS;
constexpr ULONG SERVER_FLAGS = ASC_REQ_REPLAY_DETECT | ASC_REQ_SEQUENCE_DETECT | ASC_REQ_CONFIDENTIALITY |
                               ASC_REQ_ALLOCATE_MEMORY | ASC_REQ_DATAGRAM | ASC_REQ_MUTUAL_AUTH;

SECURITY_STATUS call_provider(TSQ_DTLS &dtls, SecBuffer (&in)[3], SecBuffer (&out)[3])
{
    CtxtHandle *existing = dtls.context ? &*dtls.context : nullptr;
    CtxtHandle context = dtls.context.value_or(CtxtHandle{});
    SecBufferDesc input = describe(in);
    SecBufferDesc output = describe(out);
    ULONG granted = 0;
    SECURITY_STATUS status;

    if (dtls.role == TSQ_DTLSRole::Server) {
        // The provider derives its cookie from the client's address. A session has one client, so any address will do.
        sockaddr_in address{.sin_family = AF_INET};
        in[2] = {sizeof address, SECBUFFER_EXTRA, &address};
        status = AcceptSecurityContext(&*dtls.credentials, existing, &input, SERVER_FLAGS, 0, &context, &output,
                                       &granted, nullptr);
    } else {
        input.cBuffers = 2;
        status = InitializeSecurityContextW(&*dtls.credentials, existing, nullptr, CLIENT_FLAGS, 0, 0,
                                            existing ? &input : nullptr, 0, &context, &output, &granted, nullptr);
    }

    if (SUCCEEDED(status))
        dtls.context = context;
    return status;
}

// Gives the provider what is left of a datagram, takes off what it consumed and collects what it answers.
SECURITY_STATUS step(TSQ_DTLS &dtls, Bytes &input, std::vector<Datagram> &answer)
{
    SecBuffer in[3] = {
        {static_cast<ULONG>(input.size()), SECBUFFER_TOKEN | SECBUFFER_READONLY, const_cast<uint8_t *>(input.data())}};
    SecBuffer out[3] = {{0, SECBUFFER_TOKEN}, {0, SECBUFFER_ALERT}};
    SECURITY_STATUS status = call_provider(dtls, in, out);

    if (SUCCEEDED(status) && out[0].pvBuffer && out[0].cbBuffer > 0) {
        const auto *token = static_cast<const uint8_t *>(out[0].pvBuffer);
        answer.emplace_back(token, token + out[0].cbBuffer);
    }
    for (const SecBuffer &buffer : out) {
        if (buffer.pvBuffer)
            FreeContextBuffer(buffer.pvBuffer);
    }

    // Asked for credentials, the provider has not taken the datagram and is given it again.
    if (status == SEC_I_INCOMPLETE_CREDENTIALS)
        return status;
    bool more = in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer < input.size();
    input = input.last(more ? in[1].cbBuffer : 0);
    return status;
}

bool set_mtu(TSQ_DTLS &dtls)
{
    return sspi_succeeded(SetContextAttributesW(&*dtls.context, SECPKG_ATTR_DTLS_MTU, &dtls.mtu, sizeof dtls.mtu),
                          "SetContextAttributes", "dtls_handshake_init");
}

TSQ_Async advance(TSQ_DTLS &dtls, Bytes input, std::vector<Datagram> &answer)
{
    for (bool credentials_asked = false;;) {
        bool first = !dtls.context;
        SECURITY_STATUS status = step(dtls, input, answer);

        // The server asked for a certificate from an authority that ours does not come from. The credentials hold
        // the only one there is, and the peer judges it by its fingerprint, so the provider is told to go on with it.
        if (status == SEC_I_INCOMPLETE_CREDENTIALS && !std::exchange(credentials_asked, true))
            continue;

        // A datagram that was cut, repeated or overtaken is as good as lost.
        if (status == SEC_E_INCOMPLETE_MESSAGE || status == SEC_E_OUT_OF_SEQUENCE)
            return TSQ_Async::Pending;

        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED && status != SEC_I_MESSAGE_FRAGMENT) {
            bool server = dtls.role == TSQ_DTLSRole::Server;
            const char *function = first ? "dtls_handshake_init" : "TSQ_DTLSHandshake";
            sspi_succeeded(status, server ? "AcceptSecurityContext" : "InitializeSecurityContext", function);
            if (first)
                dtls_explain_failure(function);
            return TSQ_Async::Failed;
        }
        if (first && !set_mtu(dtls))
            return TSQ_Async::Failed;
        if (status == SEC_E_OK)
            return TSQ_Async::Done;

        // A flight larger than the MTU comes out one datagram per call: SEC_I_MESSAGE_FRAGMENT asks to be called
        // again with no input for the next.
        if (status == SEC_I_CONTINUE_NEEDED && input.empty())
            return TSQ_Async::Pending;
    }
}

bool dtls_verify_peer_fingerprint(TSQ_DTLS &dtls)
{
    if (!dtls.peer_fingerprint)
        return true;

    CertContext peer;
    if (!sspi_succeeded(QueryContextAttributesW(&*dtls.context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, peer.put()),
                        "QueryContextAttributes"))
        return false;

    if (peer && !dtls.peer_fingerprint->empty() && tsq_dtls_fingerprint(peer) == *dtls.peer_fingerprint)
        return true;

    TSQ_Log(__func__, "The peer's certificate does not have the expected fingerprint");
    return false;
}

bool send_flight(TSQ_DTLS &dtls, TSQ_DTLSWriteFunc write, void *opaque)
{
    dtls.flight_sent = TSQ_GetTime();
    return std::ranges::all_of(dtls.flight, [&](const Datagram &one) { return write(one.data(), one.size(), opaque); });
}

} // namespace

TSQ_Async TSQ_DTLSHandshake(TSQ_DTLS *dtls, const void *packet, size_t size, TSQ_DTLSWriteFunc write, void *opaque)
{
    Bytes input{static_cast<const uint8_t *>(packet), packet ? size : 0};
    bool server = dtls->role == TSQ_DTLSRole::Server;

    if (dtls->handshake != TSQ_Async::Pending) {
        // The server speaks last, and learns that this was lost only from the client's repeating itself.
        if (dtls->handshake == TSQ_Async::Done && server && dtls_has_finished_message(input))
            send_flight(*dtls, write, opaque);
        return dtls->handshake;
    }

    // A client begins with nothing and a server with a packet.
    bool provider_has_work = dtls->context || server ? !input.empty() : input.empty();
    std::vector<Datagram> answer;
    if (provider_has_work)
        dtls->handshake = advance(*dtls, input, answer);

    if (dtls->handshake == TSQ_Async::Done && !dtls_verify_peer_fingerprint(*dtls))
        dtls->handshake = TSQ_Async::Failed;
    if (dtls->handshake == TSQ_Async::Failed)
        return TSQ_Async::Failed;

    bool overdue = dtls->handshake == TSQ_Async::Pending && ms_since(dtls->flight_sent) >= RETRANSMIT_MS;
    bool answered = !answer.empty();
    if (answered)
        dtls->flight = std::move(answer);
    if ((answered || overdue) && !send_flight(*dtls, write, opaque))
        dtls->handshake = TSQ_Async::Failed;
    return dtls->handshake;
}
