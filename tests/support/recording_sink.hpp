#pragma once
// An EventSink that keeps every event in order and lets a test wait for the ones it expects.

#include "state/event_sink.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kolvex::testing {

struct RecordedEvent {
    std::string name;
    Json payload;
};

class RecordingSink final : public EventSink {
public:
    void emit(std::string_view name, Json payload) noexcept override;

    std::vector<RecordedEvent> events() const;
    // The events with this name, in order.
    std::vector<RecordedEvent> named(std::string_view name) const;
    // Their names only, in order: handy for comparing event order.
    std::vector<std::string> names() const;
    std::size_t count(std::string_view name) const;
    void clear();

    // Waits until `done(events)` holds; false when the timeout passed first.
    bool wait_for(std::function<bool(std::vector<RecordedEvent> const&)> done,
        std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    bool wait_for_count(std::string_view name, std::size_t count,
        std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<RecordedEvent> m_events;
};

} // namespace kolvex::testing
