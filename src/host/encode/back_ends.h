// The rows of encoder_table, one for each back end's file.
#pragma once

#include "host/encode/encoder.h"

extern const EncoderOps ENCODER_MEDIA_FOUNDATION;
