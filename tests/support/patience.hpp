#pragma once
// How long a test waits for one step of a program it started (a window painted, a page loaded, a
// reply) before calling it hung. Every wait ends as soon as its step is done, so the bound costs
// nothing when the step comes; it is long because a loaded machine (the suites run beside each other,
// often on a busy host) can take tens of seconds for a program's start.

#include <chrono>

namespace kolvex::testing {

inline constexpr std::chrono::seconds step_patience { 120 };

} // namespace kolvex::testing
