#include "telemetry/scrub.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace kolvex::telemetry {

namespace {

enum class Kind {
    Header, // the value runs to the end of the line
    Field, // the value runs to the next delimiter
    Code, // like Field, but "code: x" in plain text is not a secret (status codes); "code=" and JSON are
    Scheme, // "Basic <token>", "Bearer <token>"
};

struct Name {
    std::string_view text;
    Kind kind;
};

constexpr std::array<Name, 10> names { {
    { "authorization", Kind::Header },
    { "api_token", Kind::Field },
    { "apitoken", Kind::Field },
    { "access_token", Kind::Field },
    { "accesstoken", Kind::Field },
    { "refresh_token", Kind::Field },
    { "refreshtoken", Kind::Field },
    { "code", Kind::Code },
    { "basic", Kind::Scheme },
    { "bearer", Kind::Scheme },
} };

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_space(char c)
{
    return c == ' ' || c == '\t';
}

bool is_token_char(char c)
{
    return is_alnum(c) || c == '+' || c == '/' || c == '=' || c == '.' || c == '_' || c == '~' || c == '-';
}

bool is_quote(char c)
{
    return c == '"' || c == '\'';
}

// Where the value of a field ends (it starts at `at`).
std::size_t field_end(std::string_view text, std::size_t at, char quote, bool to_line_end)
{
    std::size_t end = at;
    while (end < text.size()) {
        char c = text[end];
        if (c == '\n' || c == '\r')
            break;
        if (quote) {
            if (c == quote && text[end - 1] != '\\')
                break;
        } else if (!to_line_end
            && (is_space(c) || is_quote(c) || c == '&' || c == ',' || c == ';' || c == '}' || c == ']' || c == ')' || c == '#')) {
            break;
        }
        ++end;
    }
    return end;
}

// The value after a name that ends at `at`: its range, or an empty range when no separator
// follows the name.
std::pair<std::size_t, std::size_t> value_after(std::string_view text, std::size_t at, Kind kind, bool name_quoted)
{
    std::size_t i = at;
    if (i < text.size() && is_quote(text[i]) && name_quoted)
        ++i;
    while (i < text.size() && is_space(text[i]))
        ++i;
    if (i >= text.size() || (text[i] != '=' && text[i] != ':'))
        return { at, at };
    // "code: 404" in plain text is a status code, not a sign-in code.
    if (kind == Kind::Code && text[i] == ':' && !name_quoted)
        return { at, at };
    ++i;
    while (i < text.size() && is_space(text[i]))
        ++i;
    char quote = 0;
    if (i < text.size() && is_quote(text[i]))
        quote = text[i++];
    std::size_t end = field_end(text, i, quote, kind == Kind::Header);
    // A header value keeps its closing quote and anything after it out of the match.
    while (kind == Kind::Header && !quote && end > i && is_space(text[end - 1]))
        --end;
    return { i, end };
}

}

std::string scrub_secrets(std::string_view text)
{
    std::vector<std::pair<std::size_t, std::size_t>> secrets;
    std::size_t i = 0;
    while (i < text.size()) {
        if (i > 0 && (is_alnum(text[i - 1]))) {
            ++i;
            continue;
        }
        std::pair<std::size_t, std::size_t> found { i, i };
        for (auto const& name : names) {
            if (text.size() - i < name.text.size())
                continue;
            bool same = true;
            for (std::size_t k = 0; k < name.text.size() && same; ++k)
                same = lower(text[i + k]) == name.text[k];
            std::size_t after = i + name.text.size();
            if (!same || (after < text.size() && is_alnum(text[after])))
                continue;
            if (name.kind == Kind::Scheme) {
                std::size_t start = after;
                while (start < text.size() && is_space(text[start]))
                    ++start;
                if (start == after)
                    continue;
                std::size_t end = start;
                while (end < text.size() && is_token_char(text[end]))
                    ++end;
                if (end > start)
                    found = { start, end };
            } else {
                bool quoted = i > 0 && is_quote(text[i - 1]);
                found = value_after(text, after, name.kind, quoted);
            }
            if (found.second > found.first)
                break;
        }
        if (found.second > found.first) {
            secrets.push_back(found);
            i = found.second;
        } else {
            ++i;
        }
    }
    if (secrets.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (auto [start, end] : secrets) {
        out.append(text.substr(from, start - from));
        out.append(filtered);
        from = end;
    }
    out.append(text.substr(from));
    return out;
}

}
