#pragma once
// The user's region as a two-letter code (two upper-case ASCII letters, "CH"), worked out from the
// locale: a region override ("rg=") first, then the region part of the identifier, then the
// country the system records for the locale.

#include <optional>
#include <string>
#include <string_view>

namespace kolvex::region {

// White space removed at both ends, upper-cased with the full Unicode case mapping ("ß" becomes
// "SS"); the result when it is exactly two bytes, both A to Z. No value otherwise.
std::optional<std::string> normalize(std::string_view text);

// The region code of a locale: `identifier` is the locale identifier ("de_CH.UTF-8@euro",
// "en_US@rg=gbzzzz", "zh-Hans-CN"), `country_code` what the system records as its country.
// No value when nothing yields a code.
std::optional<std::string> region_code(std::optional<std::string_view> identifier,
    std::optional<std::string_view> country_code);

} // namespace kolvex::region
