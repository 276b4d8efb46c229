#include "region/region.hpp"

#include "common/utf8.hpp"

#include <cstdint>
#include <vector>

namespace kolvex::region {

namespace {

// The characters of the text; a malformed byte stands for itself as U+FFFD, which nothing below
// maps to a letter.
std::vector<char32_t> code_points(std::string_view text)
{
    std::vector<char32_t> points;
    for (std::size_t at = 0; at < text.size();) {
        auto [code_point, length] = utf8::decode(text, at);
        points.push_back(code_point.value_or(U'\uFFFD'));
        at += length;
    }
    return points;
}

// Unicode White_Space.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

// The full upper-case mapping of one code point, as far as it can matter here: a region code is
// ASCII letters only, so every code point whose upper case is not made of ASCII letters maps to a
// marker that fails the final test. The ones that do become ASCII letters are the ASCII lower case
// letters, dotless i, long s, sharp s and the Latin ligatures.
std::string upper(char32_t c)
{
    if (c < 0x80)
        return std::string(1, c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c));
    switch (c) {
    case U'\u0131': // ı
        return "I";
    case U'\u017F': // ſ
        return "S";
    case U'\u00DF': // ß
        return "SS";
    case U'\uFB00': // ﬀ
        return "FF";
    case U'\uFB01': // ﬁ
        return "FI";
    case U'\uFB02': // ﬂ
        return "FL";
    case U'\uFB03': // ﬃ
        return "FFI";
    case U'\uFB04': // ﬄ
        return "FFL";
    case U'\uFB05': // ﬅ
    case U'\uFB06': // ﬆ
        return "ST";
    default:
        return "\x80"; // not ASCII: never part of a code
    }
}

bool is_code(std::string_view text)
{
    return text.size() == 2 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'A' && text[1] <= 'Z';
}

} // namespace

std::optional<std::string> normalize(std::string_view text)
{
    auto points = code_points(text);
    std::size_t first = 0;
    std::size_t last = points.size();
    while (first < last && is_white_space(points[first]))
        ++first;
    while (last > first && is_white_space(points[last - 1]))
        --last;
    std::string result;
    for (std::size_t i = first; i < last && result.size() <= 2; ++i)
        result += upper(points[i]);
    if (!is_code(result))
        return std::nullopt;
    return result;
}

std::optional<std::string> region_code(std::optional<std::string_view> identifier,
    std::optional<std::string_view> country_code)
{
    if (identifier) {
        std::string_view id = *identifier;
        // A region override ("en_US@rg=gbzzzz"): the two characters after the first "rg=".
        if (auto at = id.find("rg="); at != std::string_view::npos) {
            auto rest = id.substr(at + 3);
            std::size_t length = 0;
            for (int taken = 0; taken < 2 && length < rest.size(); ++taken)
                length += utf8::decode(rest, length).length;
            if (auto code = normalize(rest.substr(0, length)))
                return code;
        }
        // language[_-]script[_-]region..., up to the first "@" or "." (codeset and modifiers).
        auto base = id.substr(0, id.find_first_of("@."));
        bool language = true;
        for (std::size_t start = 0; start <= base.size();) {
            auto end = base.find_first_of("-_", start);
            if (end == std::string_view::npos)
                end = base.size();
            if (!language) {
                if (auto code = normalize(base.substr(start, end - start)))
                    return code;
            }
            language = false;
            start = end + 1;
        }
    }
    if (country_code)
        return normalize(*country_code);
    return std::nullopt;
}

} // namespace kolvex::region
