#pragma once
// Reading one call from outside (the pages through the web view's bridge, the test host's lines)
// before it reaches the dispatcher. The text is outside input: it is read with the strict JSON
// reader under bounds on its size and nesting, so that no message can exhaust the process (a line of
// hundreds of MiB, arguments nested tens of thousands of levels deep, which copying or freeing
// recursively would overflow the stack with), and the places of repeated keys are kept for the
// commands whose records refuse them.

#include "common/json.hpp"
#include "common/result.hpp"

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace kolvex::host {

// Far beyond any call the pages make (a batch of issue rows is the largest, some KiB per hundred
// rows), far below what would strain the process.
inline constexpr std::size_t MAX_CALL_BYTES = 4 * 1024 * 1024;
// The deepest argument of any command is a list of records of flat values: a few levels.
inline constexpr std::size_t MAX_CALL_DEPTH = 64;

struct CallMessage {
    // The whole message as parsed (an object for a well-formed call).
    Json message;
    // JSON pointers, relative to the message's "args", of keys given more than once there; none
    // when no key was.
    std::shared_ptr<std::set<std::string> const> repeated_in_args;
};

// Parses one message under the bounds. The error says what was wrong, e.g. "larger than 4194304
// bytes", "nested deeper than 64 levels" or "invalid JSON at byte 3: ...".
Result<CallMessage, std::string> parse_call_message(std::string_view text);

} // namespace kolvex::host
