// The kernel and the bus filter module, as far as morvekudeaudio.sys calls them. One thread.
#pragma once

#define _KERNEL_MODE
#include "interfaces/dmf.h"

#include <functional>
#include <string>
#include <vector>

struct Kernel {
    DMF_BusFilter_CONFIG filter;
    std::vector<std::string> events; // The id, and the fields that are texts.
    int providers;
    int allocations;
    bool out_of_memory;

    // The bus below the filter. One that defers answers only once the caller waits.
    std::function<NTSTATUS(const IO_STACK_LOCATION &request)> bus;
    bool bus_defers;
};

extern Kernel kernel;

// Resets `kernel` and runs the driver's entry point.
NTSTATUS kernel_start_driver();

// A request with the given place on its stack as the current one.
IRP make_request(IO_STACK_LOCATION *current);
