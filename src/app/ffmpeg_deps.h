// The FFmpeg runtime lies in the data folder, where the user can write, so it is checked before it is loaded.
#pragma once

// Makes the FFmpeg decoder take its libraries from the folder's "deps", which gets what it lacks from the
// installation. The text must outlive every connection.
void ffmpeg_deps_install(const char *data_folder);
