#pragma once
// Reading UTF-8 text one character at a time.

#include <cstddef>
#include <optional>
#include <string_view>

namespace kolvex::utf8 {

// One decoded character: its code point (none for a malformed sequence) and its length in bytes.
struct Decoded {
    std::optional<char32_t> code_point;
    std::size_t length;
};

// The character at byte `at` (which must be inside `text`). Strict UTF-8 (RFC 3629): no overlong
// forms, no surrogates, nothing above U+10FFFF. A malformed sequence is consumed one byte at a time
// so that the next valid character is found again.
Decoded decode(std::string_view text, std::size_t at);

} // namespace kolvex::utf8
