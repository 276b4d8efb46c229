#pragma once
// Percent-decoding of address and form text, shared by everything that reads a query or a form.

#include <string>
#include <string_view>

namespace kolvex {

enum class PlusIsSpace { No,
    Yes };

// "%XY" becomes the byte 0xXY; with PlusIsSpace::Yes (forms and queries) "+" becomes a blank. A
// "%" not followed by two hex digits stays as written. The result is bytes: it may not be UTF-8.
std::string percent_decode(std::string_view text, PlusIsSpace plus);

} // namespace kolvex
