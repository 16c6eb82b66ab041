#include "fuzz.h"
#include "transport/stun.h"

void fuzz(Bytes input)
{
    stun_type(input);
    stun_parse_header(input);
    stun_parse_server_answer(input);
    stun_check_integrity(input, "password");
}
