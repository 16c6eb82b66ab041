// Runs a kernel-mode image in this process.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Maps the file, named from the build folder, binds each of its imports by name and gives its entry point.
void *kernel_image_load(const wchar_t *path, const std::map<std::string, void *> &imports);

// What the image reads from the processor's register of the interrupt level.
extern uint8_t kernel_irql;
