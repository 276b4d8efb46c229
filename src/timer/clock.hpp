#pragma once
// The one wall clock of the native side. Every time stored or sent in ms comes from
// `timer::now_unix_ms`, read directly or through a `Clock`, which a test can pin.

#include <cstdint>
#include <functional>

namespace kolvex::timer {

// The current UTC time in milliseconds since the Unix epoch: whole seconds times 1,000 plus the
// whole milliseconds of the fraction.
std::int64_t now_unix_ms();

// The clock a component holds, so that tests can give it another "now". Copies read the same source.
class Clock {
public:
    using NowFunction = std::function<std::int64_t()>;

    // The system clock.
    Clock() = default;
    // `now` instead of the system clock; an empty function stands for the system clock.
    explicit Clock(NowFunction now)
        : m_now(std::move(now))
    {
    }

    std::int64_t now_ms() const { return m_now ? m_now() : now_unix_ms(); }

private:
    NowFunction m_now;
};

} // namespace kolvex::timer
