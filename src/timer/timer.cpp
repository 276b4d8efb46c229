#include "timer/timer.hpp"

namespace kolvex::timer {

TimerStateDto TimerStateDto::from(std::optional<ActiveTimer> const& timer)
{
    if (!timer)
        return {};
    return TimerStateDto {
        .is_running = true,
        .issue_key = timer->issue_key,
        .issue_id = timer->issue_id,
        .started_at = timer->started_at,
        .comment = timer->comment,
    };
}

namespace {

template<typename T>
Json or_null(std::optional<T> const& value)
{
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

Json TimerStateDto::to_json() const
{
    Json json = Json::object();
    json["isRunning"] = is_running;
    json["issueKey"] = or_null(issue_key);
    json["issueId"] = or_null(issue_id);
    json["startedAt"] = or_null(started_at);
    json["comment"] = or_null(comment);
    return json;
}

std::string TimerStateDto::dump() const
{
    return to_json().dump();
}

} // namespace kolvex::timer
