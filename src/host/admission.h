// Who is in, and who watches which stream. Each call takes all three of the pipeline's locks.
#pragma once

#include "host/state.h"

// Puts the guest on the list with stream 0 open and greets it; a guest that is in already is left as it is.
// MORVEK_END_HOST_FULL when there is no room.
int32_t host_guest_admit(HostPipeline &pipeline, HostGuest &guest, const ClientConfigMessage &config);

// After this no other thread knows the guest. The last one to go undoes what the first set up.
void host_guest_remove(HostPipeline &pipeline, HostGuest &guest);

// Both are only noted for a guest that has not been admitted yet. A guest who opens a stream, or asks for a fresh start
// of one, is out of step with it until the next key frame, which the video thread is asked for without starting again.
void host_stream_enable(HostPipeline &pipeline, HostGuest &guest, const EnableStreamMessage &request);
void host_stream_request(HostPipeline &pipeline, HostGuest &guest, const StreamRequestMessage &request);

// Puts into effect the flags that a guest asked for too soon after its last change, once their turn has come. Takes the
// locks only when there are such flags.
void host_stream_follow_flags(HostPipeline &pipeline, HostGuest &guest);

// Closes a stream that cannot go on. Stream 0 takes all guests with it.
void host_stream_report_error(HostPipeline &pipeline, uint8_t stream, int32_t code);
