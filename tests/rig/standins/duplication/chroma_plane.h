#pragma once

// Makes NV12 render targets work, without which nothing that is captured could be converted.
void hook_chroma_planes();
