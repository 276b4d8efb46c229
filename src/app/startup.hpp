#pragma once
// What start-up reads back from the store's settings table. The texts are parsed strictly: a
// value that is not exactly a number of the right range counts as missing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex::app {

// "last_cached_count": an optional single "+", then digits only, at most 4294967295; anything
// else (a sign "-", blanks, the empty text, a missing key) gives 0.
std::uint32_t parse_u32_setting(std::optional<std::string_view>);

// "last_synced_at": an optional single "+" or "-", then digits only, within the signed 64-bit
// range; anything else gives none.
std::optional<std::int64_t> parse_i64_setting(std::optional<std::string_view>);

}
