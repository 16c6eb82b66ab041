// The rows of encoder_table, one for each back end's file.
#pragma once

#include "host/encode/encoder.h"

extern const EncoderOps ENCODER_NVENC;
extern const EncoderOps ENCODER_AMF;
extern const EncoderOps ENCODER_QUICK_SYNC;
extern const EncoderOps ENCODER_MEDIA_FOUNDATION;

// The lines with which a hardware back end says what it has settled on.
void encoder_log_hardware(const char *vendor, CaptureFormat input, bool hevc, bool multipass);
