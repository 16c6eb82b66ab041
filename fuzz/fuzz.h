// What every fuzzer is made of: it defines fuzz(), and states with require() what must hold for any input.
#pragma once

#include "tesqua/bytes.h"

#include <cstdlib>
#include <string>

void fuzz(Bytes input);

inline void require(bool condition)
{
    if (!condition)
        abort();
}

// Touches every byte, so that the sanitizer sees a view that reaches outside its buffer.
inline void touch(Bytes bytes)
{
    volatile uint8_t sum = 0;
    for (uint8_t byte : bytes)
        sum = sum + byte;
}
