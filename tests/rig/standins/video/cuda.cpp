// nvcuda.dll. Device memory is the process's own. See runtime.h for its variables.

#include "cuda.h"

#include <cstring>

namespace {

struct Context : Counted {
    uint8_t *pinned = nullptr; // One block is enough.
    size_t pinned_size = 0;
};

bool initialised;
thread_local Context *current;

} // namespace

EXPORT CUresult cuInit(unsigned flags)
{
    REQUIRE(flags == 0);
    initialised = true;
    return cuda_fault();
}

EXPORT CUresult cuDeviceGet(CUdevice *device, int ordinal)
{
    REQUIRE(initialised && ordinal == 0);
    *device = 0;
    return cuda_fault();
}

EXPORT CUresult cuCtxCreate_v2(CUcontext *context, unsigned, CUdevice device)
{
    REQUIRE(initialised && device == 0 && !current);
    if (const CUresult result = cuda_fault())
        return result;
    current = new Context;
    *context = reinterpret_cast<CUcontext>(current);
    return CUDA_SUCCESS;
}

EXPORT CUresult cuCtxDestroy_v2(CUcontext context)
{
    REQUIRE(current && context == reinterpret_cast<CUcontext>(current) && !current->pinned);
    delete std::exchange(current, nullptr);
    return CUDA_SUCCESS;
}

EXPORT CUresult cuMemAllocHost_v2(void **memory, size_t size)
{
    REQUIRE(current && !current->pinned);
    if (const CUresult result = cuda_fault())
        return result;
    *memory = current->pinned = new uint8_t[size];
    current->pinned_size = size;
    return CUDA_SUCCESS;
}

EXPORT CUresult cuMemFreeHost(void *memory)
{
    REQUIRE(current && memory == current->pinned);
    delete[] std::exchange(current->pinned, nullptr);
    return CUDA_SUCCESS;
}

EXPORT CUresult cuMemcpy2D_v2(const CUDA_MEMCPY2D *copy)
{
    REQUIRE(copy->srcMemoryType == CU_MEMORYTYPE_DEVICE && copy->dstMemoryType == CU_MEMORYTYPE_HOST);
    REQUIRE(copy->WidthInBytes <= copy->srcPitch && copy->WidthInBytes <= copy->dstPitch);
    REQUIRE(current && copy->dstHost == current->pinned && copy->Height * copy->dstPitch <= current->pinned_size);

    const auto *source = reinterpret_cast<const uint8_t *>(copy->srcDevice);
    for (size_t y = 0; y < copy->Height; y++)
        memcpy(current->pinned + y * copy->dstPitch, source + y * copy->srcPitch, copy->WidthInBytes);
    return cuda_fault();
}
