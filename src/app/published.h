// A value that one thread replaces and others copy.
#pragma once

#include "tesqua/thread.h"

#include <utility>

template <typename T>
class Published {
public:
    T get() const
    {
        std::lock_guard lock{mutex_};
        return value_;
    }
    void set(const T &value)
    {
        std::lock_guard lock{mutex_};
        value_ = value;
    }

    // Leaves an empty value behind.
    T take()
    {
        std::lock_guard lock{mutex_};
        return std::exchange(value_, T{});
    }

private:
    mutable Mutex mutex_;
    T value_{};
};
