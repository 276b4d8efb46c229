#pragma once
// Whole numbers kept as text in the settings table (counters, coverage times).

#include <cstdint>
#include <optional>
#include <string_view>

namespace kolvex::cache {

// Reads a base-10 signed 64-bit whole number: an optional leading "+" or "-", then one or more of
// the digits 0-9 and nothing else (no blanks), within range. Anything else gives none.
std::optional<std::int64_t> parse_i64_strict(std::string_view text);

} // namespace kolvex::cache
