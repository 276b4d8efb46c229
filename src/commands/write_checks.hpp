#pragma once
// The checks the timer and worklog write commands apply to values before they reach the store.
// A value Jira would refuse for ever (an empty worklog id, an issue id that is not Jira's, a
// duration of zero or beyond what Jira records for one worklog, a start outside the years Jira
// writes, a comment longer than Jira's text limit) is refused where it enters, while the user still
// sees the error, instead of waiting in the write queue and being retried without end. Each check
// gives the reason for the argument error, or none when the value is fine.

#include "common/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex::commands {

inline constexpr std::string_view STORE_NOT_OPEN = "the local store is not open";

// Jira keeps a worklog's time spent as a signed 32-bit number of seconds (about 68 years).
inline constexpr std::uint64_t MAX_WORKLOG_SECONDS = 2'147'483'647;
// Jira's limit on a text field, in UTF-16 code units (what its length counts).
inline constexpr std::size_t MAX_COMMENT_LENGTH = 32'767;

std::optional<std::string> id_problem(std::string_view id);
// Jira's issue ids are decimal numbers; a key ("ABC-1") or anything else names no issue there.
std::optional<std::string> issue_id_problem(std::string_view id);
std::optional<std::string> comment_problem(std::string_view comment);
std::optional<std::string> instant_problem(std::int64_t instant_ms);
std::optional<std::string> duration_problem(std::uint64_t duration_sec);

// The duration as the store keeps it (signed 64-bit), or the reason it cannot be kept.
Result<std::int64_t, std::string> stored_duration(std::uint64_t duration_sec);

} // namespace kolvex::commands
