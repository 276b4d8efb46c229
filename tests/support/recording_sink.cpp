#include "support/recording_sink.hpp"

#include <algorithm>

namespace kolvex::testing {

void RecordingSink::emit(std::string_view name, Json payload) noexcept
{
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({ std::string(name), std::move(payload) });
    }
    m_changed.notify_all();
}

std::vector<RecordedEvent> RecordingSink::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<RecordedEvent> RecordingSink::named(std::string_view name) const
{
    std::vector<RecordedEvent> found;
    std::lock_guard lock(m_mutex);
    std::copy_if(m_events.begin(), m_events.end(), std::back_inserter(found), [&](auto const& e) { return e.name == name; });
    return found;
}

std::vector<std::string> RecordingSink::names() const
{
    std::vector<std::string> found;
    std::lock_guard lock(m_mutex);
    for (auto const& e : m_events)
        found.push_back(e.name);
    return found;
}

std::size_t RecordingSink::count(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_events.begin(), m_events.end(), [&](auto const& e) { return e.name == name; }));
}

void RecordingSink::clear()
{
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

bool RecordingSink::wait_for(std::function<bool(std::vector<RecordedEvent> const&)> done, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return done(m_events); });
}

bool RecordingSink::wait_for_count(std::string_view name, std::size_t count, std::chrono::milliseconds timeout) const
{
    return wait_for(
        [&](auto const& events) {
            return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](auto const& e) { return e.name == name; }))
                >= count;
        },
        timeout);
}

} // namespace kolvex::testing
