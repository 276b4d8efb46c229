#pragma once
// The checks the timer and worklog write commands apply to values before they reach the store.
// A value Jira would refuse for ever (an empty issue or worklog id, a duration of zero, a start
// outside the years Jira writes) is refused where it enters, while the user still sees the error,
// instead of waiting in the write queue and being retried without end. Each check gives the
// reason for the argument error, or none when the value is fine.

#include "common/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex::commands {

inline constexpr std::string_view STORE_NOT_OPEN = "the local store is not open";

std::optional<std::string> id_problem(std::string_view id);
std::optional<std::string> instant_problem(std::int64_t instant_ms);
std::optional<std::string> duration_problem(std::uint64_t duration_sec);

// The duration as the store keeps it (signed 64-bit), or the reason it cannot be kept.
Result<std::int64_t, std::string> stored_duration(std::uint64_t duration_sec);

} // namespace kolvex::commands
