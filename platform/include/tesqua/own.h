// Ownership: one template for everything that has to be released, and one for everything that has to be undone.
#pragma once

#include <type_traits>
#include <utility>

// Owns a handle or pointer, where the zero value means none. Release takes the value (CloseHandle) or, as this
// library's destroy functions do, its address (TSQ_QueueDestroy).
template <typename T, auto Release>
class Unique {
public:
    Unique() = default;
    explicit Unique(T value) : value_(value) {}
    Unique(Unique &&other) noexcept : value_(other.release()) {}
    Unique &operator=(Unique &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~Unique() { reset(); }

    T get() const { return value_; }
    operator T() const { return value_; }
    T operator->() const { return value_; }

    // For out parameters: releases the present value and gives the place for the next.
    T *put()
    {
        reset();
        return &value_;
    }

    [[nodiscard]] T release() { return std::exchange(value_, T{}); }

    void reset(T value = T{})
    {
        T old = std::exchange(value_, value);
        if (old == T{})
            return;
        if constexpr (std::is_invocable_v<decltype(Release), T>)
            Release(old);
        else
            Release(&old);
    }

protected:
    T value_{};
};

// Runs a function when the scope is left, unless it was dismissed.
template <typename Function>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(Function function) : function_(std::move(function)) {}
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;
    ~ScopeExit()
    {
        if (armed_)
            function_();
    }

    void dismiss() { armed_ = false; }

private:
    Function function_;
    bool armed_ = true;
};
