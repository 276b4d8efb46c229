#pragma once
// What the pages learn of the world outside the application's own data: the user's region, the
// Jira issues the browser extension reports as open, opening an address in the user's browser,
// and a haptic tap.

#include "common/result.hpp"
#include "state/app_context.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace kolvex::commands {

inline constexpr std::string_view open_url_refused = "only https URLs or local http URLs are allowed";
inline constexpr std::string_view invalid_issue_key = "invalid issue key";

// A report of the browser extension older than this counts as gone.
inline constexpr std::int64_t browser_context_fresh_ms = 60'000;

// Whether an address may be handed to the user's browser: it must begin with "https://",
// "http://localhost:" or "http://127.0.0.1:" (exact case), and its parsed form must agree with
// that prefix: no user information (so "http://localhost:@evil.example/" is refused), for http
// the host exactly localhost or 127.0.0.1 with a port of digits, for https a host; no white space,
// control characters or backslashes anywhere. The error is open_url_refused.
Result<void, std::string> check_open_url(std::string_view url);

// The page address of an issue on the Jira site: the base address without trailing "/", then
// "/browse/", then the key. The key must consist of ASCII letters, digits, "-" and "_"
// (invalid_issue_key otherwise).
Result<std::string, std::string> jira_issue_address(std::string_view base_url, std::string_view issue_key);

} // namespace kolvex::commands
