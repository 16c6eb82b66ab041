// Preloaded into Wine's process. Wine's SChannel is GnuTLS, whose functions it looks up with dlsym; two are replaced.
#include <dlfcn.h>

#include <cstring>

namespace {

constexpr unsigned GNUTLS_SERVER = 1 << 0;
constexpr unsigned GNUTLS_DATAGRAM = 1 << 2;
constexpr int GNUTLS_CERT_REQUEST = 1;

// What the records of every session are cut to, and above what the Windows half lets a caller encrypt: its answer to
// the largest message follows the MTU that the caller sets. The default of 1,200 has no room for a full SCTP packet.
constexpr unsigned MTU = 1276;

int (*real_init)(void **session, unsigned flags);
void (*set_request)(void *session, int request);
void (*set_mtu)(void *session, unsigned mtu);
void (*real_set_timeouts)(void *session, unsigned retransmit_ms, unsigned total_ms);

// A server asks for the client's certificate, as Windows does for ASC_REQ_MUTUAL_AUTH.
int init(void **session, unsigned flags)
{
    int error = real_init(session, flags);
    if (error == 0 && flags & GNUTLS_SERVER && flags & GNUTLS_DATAGRAM)
        set_request(*session, GNUTLS_CERT_REQUEST);
    if (error == 0 && flags & GNUTLS_DATAGRAM)
        set_mtu(*session, MTU);
    return error;
}

// Wine asks for retransmission without delay, which sends a flight twice at once and crashes a Wine that receives it.
void set_timeouts(void *session, unsigned, unsigned total_ms)
{
    real_set_timeouts(session, total_ms, total_ms);
}

} // namespace

void *dlsym(void *library, const char *name) noexcept
{
    auto real_dlsym = reinterpret_cast<decltype(&dlsym)>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34"));
    auto look_up = [&]<typename Function>(Function *&function, const char *symbol) {
        function = reinterpret_cast<Function *>(real_dlsym(library, symbol));
    };

    if (strcmp(name, "gnutls_init") == 0) {
        look_up(real_init, name);
        look_up(set_mtu, "gnutls_dtls_set_mtu");
        look_up(set_request, "gnutls_certificate_server_set_request");
        return reinterpret_cast<void *>(init);
    }
    if (strcmp(name, "gnutls_dtls_set_timeouts") == 0) {
        look_up(real_set_timeouts, name);
        return reinterpret_cast<void *>(set_timeouts);
    }
    return real_dlsym(library, name);
}
