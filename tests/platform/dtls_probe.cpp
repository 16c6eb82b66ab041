// One end of a DTLS session: dtls_probe client|server. It prints its fingerprint and then takes commands, one to a
// line; datagrams travel as hexadecimal text, and each command ends with a line "= RESULT".
#include "tesqua/bytes.h"
#include "tesqua/crypto.h"
#include "tesqua/dtls.h"
#include "tesqua/log.h"

#include <iostream>
#include <vector>

namespace {

constexpr uint32_t MTU = 1200;
constexpr const char *STATE_NAMES[] = {"done", "inactive", "pending", "failed"};

bool print_datagram(const void *datagram, size_t size, void *)
{
    std::cout << "> " << hex_text({static_cast<const uint8_t *>(datagram), size}) << '\n';
    return true;
}

std::string run(TSQ_DTLS *dtls, const std::string &command, const std::string &hex)
{
    std::vector<uint8_t> in(hex.size() / 2);
    if (!TSQ_HexToBytes(hex.c_str(), in.data(), in.size()))
        return "bad input";

    if (command == "handshake") {
        if (!in.empty() && !TSQ_DTLSIsHandshake(in.data(), in.size()))
            return "no handshake";
        return STATE_NAMES[static_cast<int>(TSQ_DTLSHandshake(dtls, in.data(), in.size(), print_datagram, nullptr))];
    }

    uint8_t out[2048];
    size_t size = 0;
    bool ok = command == "encrypt" ? TSQ_DTLSEncrypt(dtls, in.data(), in.size(), out, sizeof out, &size)
                                   : TSQ_DTLSIsApplicationData(in.data(), in.size()) &&
                                         TSQ_DTLSDecrypt(dtls, in.data(), in.size(), out, sizeof out, &size);
    return ok ? hex_text({out, size}) : "failed";
}

} // namespace

int main(int, char **argv)
{
    TSQ_SetLogFunc([](const char *message, void *) { std::cout << message << '\n'; }, nullptr);

    Cert cert{TSQ_CertCreate()};
    char own[TSQ_FINGERPRINT_SIZE];
    TSQ_CertGetFingerprint(cert, own, sizeof own);
    std::cout << "= " << own << std::endl;

    std::string expected;
    std::getline(std::cin, expected);
    TSQ_DTLSRole role = argv[1] == std::string_view{"server"} ? TSQ_DTLSRole::Server : TSQ_DTLSRole::Client;
    Dtls dtls{TSQ_DTLSCreate(cert, expected == "anyone" ? nullptr : expected.c_str(), MTU, role)};
    cert.reset();

    for (std::string command, hex; dtls && std::getline(std::cin, command, ' ') && std::getline(std::cin, hex);) {
        std::string result = run(dtls, command, hex);
        std::cout << "= " << result << std::endl;
    }
    return dtls ? 0 : 1;
}
