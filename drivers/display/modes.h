// The modes that every monitor offers: the built-in ones, then up to five from the registry, read anew each time. The
// count that is given back is always the full one, however many the buffer holds.
#pragma once

#include "interfaces/iddcx.h"

EVT_IDD_CX_PARSE_MONITOR_DESCRIPTION qv_parse_monitor_description;
EVT_IDD_CX_MONITOR_GET_DEFAULT_DESCRIPTION_MODES qv_monitor_default_modes;
EVT_IDD_CX_MONITOR_QUERY_TARGET_MODES qv_monitor_target_modes;
