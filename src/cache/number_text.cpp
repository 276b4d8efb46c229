#include "cache/number_text.hpp"

#include <charconv>

namespace kolvex::cache {

std::optional<std::int64_t> parse_i64_strict(std::string_view text)
{
    // std::from_chars takes a "-" but not a "+": strip a "+" ourselves; what follows any sign must
    // be a digit, so "+-1" and "-+1" fail.
    auto digits = text;
    if (text.starts_with('+'))
        text = digits = text.substr(1);
    else if (text.starts_with('-'))
        digits = text.substr(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return std::nullopt;
    std::int64_t value {};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace kolvex::cache
