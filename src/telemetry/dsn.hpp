#pragma once
// The error-reporting address ("DSN"): scheme://public_key@host[:port][/path]/project_id, the form
// the envelope protocol of self-hostable error trackers uses.

#include "common/result.hpp"

#include <string>
#include <string_view>

namespace kolvex::telemetry {

struct Dsn {
    std::string scheme; // "http" or "https"
    std::string public_key;
    std::string host; // as written: a name, an IPv4 address or a bracketed IPv6 address
    std::string port; // empty when the address names none
    std::string path; // between the host and the project id, with its slashes ("/" when none)
    std::string project_id;

    // Where events are posted: scheme://host[:port]<path>api/<project_id>/envelope/
    std::string envelope_url() const;
    // The value of the X-Sentry-Auth header of every post.
    std::string auth_header(std::string_view client) const;
};

// Reads an address; the error says what is wrong with it (it never repeats the key).
Result<Dsn, std::string> parse_dsn(std::string_view text);

}
