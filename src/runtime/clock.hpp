#pragma once
// The wall clock every native decision reads, injected so that tests can pin "now". Times are
// milliseconds since the Unix epoch (UTC): whole seconds times 1000 plus the whole milliseconds of
// the fraction.

#include <chrono>
#include <cstdint>
#include <functional>

namespace kolvex {

class Clock {
public:
    using NowFunction = std::function<std::int64_t()>;

    // The system clock.
    Clock();
    explicit Clock(NowFunction now)
        : m_now(std::move(now))
    {
    }

    std::int64_t now_ms() const { return m_now(); }

    static std::int64_t system_now_ms();

private:
    NowFunction m_now;
};

} // namespace kolvex
