#pragma once
// A value behind its own mutex. Every shared state object of the application is one of these: its
// lock is a leaf lock, held only while the value is copied, replaced or changed in place by a short
// function that takes no other lock, makes no store operation and no network request.

#include <mutex>
#include <utility>

namespace kolvex {

template<typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value)
        : m_value(std::move(value))
    {
    }
    Guarded(Guarded const&) = delete;
    Guarded& operator=(Guarded const&) = delete;

    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    void set(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

    // Runs `f(value)` under the lock and gives back its result by value, never a reference into the
    // guarded value.
    template<typename F>
    auto with(F&& f)
    {
        std::lock_guard lock(m_mutex);
        return std::forward<F>(f)(m_value);
    }
    template<typename F>
    auto with(F&& f) const
    {
        std::lock_guard lock(m_mutex);
        return std::forward<F>(f)(std::as_const(m_value));
    }

private:
    mutable std::mutex m_mutex;
    T m_value {};
};

} // namespace kolvex
