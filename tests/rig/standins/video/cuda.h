// What nvcuda.dll and nvcuvid.dll share.
#pragma once

#include "runtime.h"

#include <ffnvcodec/dynlink_cuda.h>

inline CUresult cuda_fault(const char *call = __builtin_FUNCTION())
{
    return fault(0, call) ? CUDA_ERROR_UNKNOWN : CUDA_SUCCESS;
}
