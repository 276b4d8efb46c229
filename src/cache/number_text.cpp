#include "cache/number_text.hpp"

#include <charconv>

namespace kolvex::cache {

std::optional<std::int64_t> parse_i64_strict(std::string_view text)
{
    // std::from_chars takes a "-" but not a "+", and would read "-+5" as an error anyway; strip a
    // "+" ourselves and refuse any second sign.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    auto digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return std::nullopt;
    std::int64_t value {};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace kolvex::cache
