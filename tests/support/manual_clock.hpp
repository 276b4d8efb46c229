#pragma once
// A wall clock that moves only when the test (or benchmark) moves it.

#include "timer/clock.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kolvex::testing {

class ManualClock {
public:
    explicit ManualClock(std::int64_t start_ms = 1'700'000'000'000)
        : m_now(std::make_shared<std::atomic<std::int64_t>>(start_ms))
    {
    }
    // A Clock that reads this one; copies of it keep following the test's moves.
    timer::Clock clock() const
    {
        return timer::Clock([now = m_now] { return now->load(); });
    }
    std::int64_t now() const { return m_now->load(); }
    void set(std::int64_t ms) { m_now->store(ms); }
    void advance(std::int64_t ms) { m_now->fetch_add(ms); }

private:
    std::shared_ptr<std::atomic<std::int64_t>> m_now;
};

} // namespace kolvex::testing
