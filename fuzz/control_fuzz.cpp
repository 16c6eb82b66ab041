// What is parsed is written again, which reads every view that the parser handed out.
#include "fuzz.h"
#include "transport/control.h"
#include "transport/guest_list.h"

void fuzz(Bytes input)
{
    if (auto message = guest_message_parse(input))
        touch(guest_message_write(*message).payload());
    if (auto message = host_message_parse(input))
        touch(host_message_write(*message).payload());
    if (auto packet = video_packet_parse(input))
        touch(packet->data);
    if (auto packet = audio_packet_parse(input))
        touch(packet->data);
    guest_list_from_json(std::string{text_of(input)}.c_str());
}
