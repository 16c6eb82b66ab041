#include "fuzz.h"
#include "media/h26x.h"

void fuzz(Bytes input)
{
    if (NalInfo nal; h26x_next_nal(input, nal) == 0)
        touch(h26x_nal_bytes(input, nal));

    if (NalInfo vps, sps, pps; h26x_extradata(input, vps, sps, pps) == 0) {
        touch(h26x_nal_bytes(input, sps));
        touch(h26x_nal_bytes(input, pps));
    }

    uint32_t chroma = 0, depth = 0;
    h26x_stream_props(input, chroma, depth);
}
