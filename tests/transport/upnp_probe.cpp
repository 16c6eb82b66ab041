// Maps ports until standard input ends.
//     upnp_probe FIRST_PORT COUNT
#include "transport/upnp.h"
#include "winsock_scope.h"

#include <cstdio>
#include <cstdlib>

int main(int, char **argv)
{
    const WinsockScope winsock;
    const Upnp job = upnp_start(static_cast<uint16_t>(atoi(argv[1])), static_cast<uint8_t>(atoi(argv[2])));
    getchar();
}
