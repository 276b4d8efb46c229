#include "commands/write_checks.hpp"

#include "common/utf8.hpp"
#include "jira/formats.hpp"

#include <limits>

namespace kolvex::commands {

namespace {

constexpr auto MAX_STORED_SECONDS = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

}

std::optional<std::string> id_problem(std::string_view id)
{
    if (id.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return std::string("an id must not be empty");
    return std::nullopt;
}

std::optional<std::string> issue_id_problem(std::string_view id)
{
    if (auto problem = id_problem(id))
        return problem;
    if (id.size() > 18 || id.find_first_not_of("0123456789") != std::string_view::npos)
        return std::string("an issue id is a Jira issue id (digits only)");
    return std::nullopt;
}

std::optional<std::string> comment_problem(std::string_view comment)
{
    // UTF-16 code units: one per character, two beyond the basic plane. A malformed byte goes out
    // as U+FFFD, one unit.
    std::size_t units = 0;
    for (std::size_t at = 0; at < comment.size();) {
        auto decoded = utf8::decode(comment, at);
        units += decoded.code_point && *decoded.code_point > 0xFFFF ? 2 : 1;
        if (units > MAX_COMMENT_LENGTH)
            return "a comment holds at most " + std::to_string(MAX_COMMENT_LENGTH) + " characters";
        at += decoded.length;
    }
    return std::nullopt;
}

std::optional<std::string> instant_problem(std::int64_t instant_ms)
{
    if (!jira::is_jira_datetime_in_range(instant_ms))
        return std::string("the instant lies outside the years 0000 to 9999");
    return std::nullopt;
}

std::optional<std::string> duration_problem(std::uint64_t duration_sec)
{
    if (duration_sec == 0)
        return std::string("a worklog lasts at least one second");
    if (duration_sec > MAX_WORKLOG_SECONDS)
        return "a worklog lasts at most " + std::to_string(MAX_WORKLOG_SECONDS) + " seconds";
    return std::nullopt;
}

Result<std::int64_t, std::string> stored_duration(std::uint64_t duration_sec)
{
    if (duration_sec > MAX_STORED_SECONDS)
        return make_error(std::string("the duration is too long to be stored"));
    return static_cast<std::int64_t>(duration_sec);
}

} // namespace kolvex::commands
