#pragma once
// The conversions between the program's own values and what Jira's REST API writes and reads:
// instants (signed 64-bit milliseconds since 1970-01-01T00:00:00 UTC), comments (plain text),
// days ("YYYY-MM-DD") and the wait a rate-limited answer asks for.

#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kolvex::jira {

// The instant as Jira's date-time text, always UTC: "YYYY-MM-DDTHH:MM:SS.mmm+0000". Total: the
// instant is split with floor division, so -1 is 1969-12-31T23:59:59.999+0000, and a year outside
// 0..9999 is written with more digits or a sign, never replaced by another instant. Jira itself takes
// only four-digit years: input is checked with is_jira_datetime_in_range where it enters.
std::string format_jira_datetime(std::int64_t instant_ms);
// The same text appended to `out` (writers of long answers format thousands of these). It holds
// digits, signs and separators only: nothing a JSON string escapes.
void append_jira_datetime(std::string& out, std::int64_t instant_ms);

// The instants whose text has a four-digit year: 0000-01-01T00:00:00.000 to 9999-12-31T23:59:59.999.
inline constexpr std::int64_t MIN_JIRA_INSTANT_MS = -62167219200000;
inline constexpr std::int64_t MAX_JIRA_INSTANT_MS = 253402300799999;
bool is_jira_datetime_in_range(std::int64_t instant_ms);

// Reads Jira's "started" text, "%Y-%m-%dT%H:%M:%S%.3f%z" (the fraction may have any number of
// digits; the offset is +hhmm or -hhmm, a colon between them allowed), as the instant it denotes.
// Nothing for text that is not such a date-time.
std::optional<std::int64_t> parse_jira_datetime(std::string_view text);

// The comment document (Atlassian Document Format) around a plain text: one paragraph holding a
// text node for each line that is not empty, with a hardBreak node for each line feed between them;
// keys in alphabetical order. An empty text gives an empty paragraph, since the format forbids
// empty text nodes.
Json make_adf_comment(std::string_view text);

// Inclusive UTC millisecond bounds of two "YYYY-MM-DD" days: the first day's 00:00:00.000 and the
// second day's 23:59:59.999. An unreadable first day gives INT64_MIN, an unreadable second INT64_MAX.
std::pair<std::int64_t, std::int64_t> day_bounds_ms(std::string_view from, std::string_view to);

// The wait a rate-limited answer's "Retry-After" header asks for, in ms: whole seconds, or an HTTP
// date ("Wed, 21 Oct 2015 07:28:00 GMT", read without the process's locale) relative to `now_ms`;
// blanks around it are ignored. A date in the past gives 0; anything beyond a day is clamped there.
// Nothing when the text is neither.
std::optional<std::int64_t> parse_retry_after_ms(std::string_view header, std::int64_t now_ms);

// Days since 1970-01-01 of a "YYYY-MM-DD" text; nothing when it is not a valid day.
std::optional<std::int64_t> parse_day(std::string_view text);

} // namespace kolvex::jira
