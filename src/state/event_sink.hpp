#pragma once
// How the native side reports to the pages: one named event with a JSON payload, sent to every
// window. Implementations are thread-safe and non-blocking (they only enqueue), keep the order of
// the calls made from one thread, and never fail towards the caller: a lost event is dropped
// silently, as no sender can do anything about it.

#include "common/json.hpp"

#include <string_view>

namespace kolvex {

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view name, Json payload) noexcept = 0;
};

} // namespace kolvex
