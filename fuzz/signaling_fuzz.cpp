#include "fuzz.h"
#include "session/signal_messages.h"

void fuzz(Bytes input)
{
    signal_message_parse(text_of(input));
}
