#pragma once
// Address handling of the Jira client: one path segment encoded so that nothing in it can change
// the path or the query, and the scheme/host/port of an address for origin checks.

#include <optional>
#include <string>
#include <string_view>

namespace kolvex::jira {

// Percent-encodes outside text (an issue key, issue id or worklog id) as exactly one path segment:
// every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) becomes %XX, and a segment made only
// of dots ("." or "..") has its dots encoded too, so it can never mean "this" or "parent" folder.
std::string encode_path_segment(std::string_view text);

// Percent-encodes a value for a query string (same unreserved set as above).
std::string encode_query_value(std::string_view text);

// The origin of an absolute address: lower-case scheme, host as written by the URL parser (IPv6
// in brackets), and the port with the scheme's default filled in.
struct Origin {
    std::string scheme;
    std::string host;
    int port { 0 };

    bool operator==(Origin const&) const = default;
};

// Parses an absolute http or https address; nothing for anything else (no scheme, another scheme,
// malformed text).
std::optional<Origin> parse_origin(std::string_view url);

// True when the address carries user information (a user name or a password before "@", even an
// empty one), as the URL parser that sends our requests reads it.
bool has_user_info(std::string_view url);

// True when both are absolute addresses with the same scheme, host and port.
bool same_origin(std::string_view a, std::string_view b);

// True for "localhost", 127.0.0.0/8 and [::1].
bool is_loopback_host(std::string_view host);

// The rule for where the Jira credentials may go: https anywhere, http only to a loopback host.
bool is_allowed_jira_origin(Origin const&);

} // namespace kolvex::jira
