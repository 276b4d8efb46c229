#include "timer/clock.hpp"

#include <chrono>

namespace kolvex::timer {

std::int64_t now_unix_ms()
{
    using namespace std::chrono;
    // Truncation towards zero keeps the whole milliseconds and drops the rest of the fraction.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace kolvex::timer
