// Preloaded into Wine's process. Wine's SChannel is GnuTLS, whose functions it looks up with dlsym; this hands it a
// gnutls_init that makes datagram servers ask for a certificate, as Windows does for ASC_REQ_MUTUAL_AUTH.
#include <cstring>
#include <dlfcn.h>

namespace {

constexpr unsigned GNUTLS_SERVER = 1 << 0;
constexpr unsigned GNUTLS_DATAGRAM = 1 << 2;
constexpr int GNUTLS_CERT_REQUEST = 1;

int (*real_init)(void **session, unsigned flags);
void (*set_request)(void *session, int request);

int init(void **session, unsigned flags)
{
    int error = real_init(session, flags);
    if (error == 0 && flags & GNUTLS_SERVER && flags & GNUTLS_DATAGRAM)
        set_request(*session, GNUTLS_CERT_REQUEST);
    return error;
}

} // namespace

void *dlsym(void *library, const char *name) noexcept
{
    auto real_dlsym = reinterpret_cast<decltype(&dlsym)>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34"));
    if (strcmp(name, "gnutls_init") != 0)
        return real_dlsym(library, name);

    real_init = reinterpret_cast<decltype(real_init)>(real_dlsym(library, name));
    set_request = reinterpret_cast<decltype(set_request)>(real_dlsym(library, "gnutls_certificate_server_set_request"));
    return reinterpret_cast<void *>(init);
}
