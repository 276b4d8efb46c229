#include "commands/search_terms.hpp"

#include "common/utf8.hpp"

#include <clocale>
#include <cstdint>
#include <locale.h>
#include <optional>
#include <wctype.h>

namespace kolvex::commands {

namespace {

// The letter-and-digit classes of glibc's built-in C.UTF-8 locale cover every script; the
// process's own locale (usually "C" in a GUI process) would know only ASCII.
locale_t unicode_ctype()
{
    static locale_t const locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

bool is_letter_or_digit(char32_t code_point)
{
    if (code_point < 0x80)
        return (code_point >= 'a' && code_point <= 'z') || (code_point >= 'A' && code_point <= 'Z')
            || (code_point >= '0' && code_point <= '9');
    locale_t locale = unicode_ctype();
    return locale != static_cast<locale_t>(nullptr) && iswalnum_l(static_cast<wint_t>(code_point), locale);
}

bool is_ascii_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool is_unicode_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

std::string sanitize_jql_term(std::string_view query)
{
    std::string kept;
    kept.reserve(query.size());
    // Byte offsets in `kept` just past the last character that is not white space, and of the first
    // one, so that trimming needs no second decoding pass.
    std::optional<std::size_t> first_solid;
    std::size_t end_of_solid = 0;
    for (std::size_t at = 0; at < query.size();) {
        auto [code_point, length] = utf8::decode(query, at);
        if (code_point) {
            char32_t c = *code_point;
            bool space = is_unicode_white_space(c);
            if (space || c == '-' || c == '.' || c == '_' || is_letter_or_digit(c)) {
                if (!space && !first_solid)
                    first_solid = kept.size();
                kept.append(query.substr(at, length));
                if (!space)
                    end_of_solid = kept.size();
            }
        }
        at += length;
    }
    if (!first_solid)
        return {};
    return kept.substr(*first_solid, end_of_solid - *first_solid);
}

bool looks_like_issue_key(std::string_view term)
{
    auto dash = term.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == term.size())
        return false;
    for (char c : term.substr(0, dash)) {
        if (!is_ascii_letter(c) && c != '_')
            return false;
    }
    for (char c : term.substr(dash + 1)) {
        if (!is_ascii_digit(c))
            return false;
    }
    return true;
}

std::string issue_search_jql(std::string_view term)
{
    if (looks_like_issue_key(term))
        return "(key = \"" + std::string(term) + "\" OR summary ~ \"" + std::string(term) + "*\") ORDER BY updated DESC";
    return issue_summary_search_jql(term);
}

std::string issue_summary_search_jql(std::string_view term)
{
    return "summary ~ \"" + std::string(term) + "*\" ORDER BY updated DESC";
}

} // namespace kolvex::commands
