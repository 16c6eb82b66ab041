// The FFmpeg decoder's libraries are loaded at run time: through the module-fetch hook first, then by their file names.
#pragma once

struct TSQ_SO;

// Returns the loaded library, or null. It runs on whichever thread probes or starts a decoder.
using ModuleFetchFunc = TSQ_SO *(*)(const char *component, const char *version, const char *file_name);

// Set it before the first decoder_probe(), whose finding stands for the life of the process.
void ffmpeg_set_module_fetch(ModuleFetchFunc fetch);
