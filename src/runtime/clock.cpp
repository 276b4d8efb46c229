#include "runtime/clock.hpp"

namespace kolvex {

Clock::Clock()
    : m_now(&Clock::system_now_ms)
{
}

std::int64_t Clock::system_now_ms()
{
    using namespace std::chrono;
    // Truncation towards zero would round times before 1970 the wrong way; floor keeps "whole
    // milliseconds of the fraction" for every instant.
    return floor<milliseconds>(system_clock::now()).time_since_epoch().count();
}

} // namespace kolvex
