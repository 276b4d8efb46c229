#pragma once
// Small text conversions of the Jira client.

#include <string>
#include <string_view>

namespace kolvex::jira {

// Standard base64 (RFC 4648 alphabet, padded with "=").
std::string base64_encode(std::string_view bytes);

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD, so that an answer
// body is always shown, never a failure of its own.
std::string utf8_lossy(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

} // namespace kolvex::jira
