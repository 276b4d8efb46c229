#pragma once
// How long a test waits for one step of a program it started (a window painted, a page loaded, a
// reply) before calling it hung. Every wait ends as soon as its step is done, so the bound costs
// nothing when the step comes; it is long because a loaded machine (the suites run beside each other,
// often on a busy host) can take tens of seconds for a program's start.

#include <chrono>
#include <thread>

namespace kolvex::testing {

inline constexpr std::chrono::seconds step_patience { 120 };

// Polls `done` (every millisecond) until it holds or `patience` has passed; whether it held. For a
// state another thread reaches: a request arriving, an answer held, a row written.
template<class Predicate>
bool eventually(Predicate done, std::chrono::milliseconds patience = step_patience)
{
    auto const until = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace kolvex::testing
