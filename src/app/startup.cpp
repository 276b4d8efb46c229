/*
 * Turns setting texts into integers in two steps: all_digits vets what follows an optional sign,
 * then from_chars converts it and reports overflow, so bad text yields the fallback instead of an
 * exception.
 */
#include "app/startup.hpp"

#include <charconv>

namespace kolvex::app {

namespace {

bool all_digits(std::string_view text)
{
    // The loop alone would accept an empty text, such as what is left of a lone "+".
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

}

std::uint32_t parse_u32_setting(std::optional<std::string_view> value)
{
    if (!value)
        return 0;
    std::string_view digits = *value;
    // from_chars refuses a leading "+", so one is dropped here; "++5" leaves "+5", which
    // all_digits rejects.
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    if (!all_digits(digits))
        return 0;
    std::uint32_t out = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    // Digits alone can still overflow: "4294967296" gives an out-of-range error and so 0.
    if (error != std::errc() || end != digits.data() + digits.size())
        return 0;
    return out;
}

std::optional<std::int64_t> parse_i64_setting(std::optional<std::string_view> value)
{
    if (!value)
        return std::nullopt;
    std::string_view text = *value;
    bool negative = false;
    if (text.starts_with('+') || text.starts_with('-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!all_digits(text))
        return std::nullopt;
    // Parse with the sign attached, so that the most negative value still fits.
    std::string signed_text = (negative ? "-" : "") + std::string(text);
    std::int64_t out = 0;
    auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), out);
    if (error != std::errc() || end != signed_text.data() + signed_text.size())
        return std::nullopt;
    return out;
}

}
