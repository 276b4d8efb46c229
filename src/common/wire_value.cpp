#include "common/wire_value.hpp"

#include "common/utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace kolvex {

WireValue WireValue::from_text(std::string text)
{
    WireValue value;
    value.m_value.emplace<1>(std::move(text));
    return value;
}

void WireValue::append_to(std::string& out) const
{
    if (auto const* text = std::get_if<1>(&m_value))
        out += *text;
    else
        json_text::append(out, std::get<0>(m_value));
}

std::string WireValue::text() const
{
    if (auto const* text = std::get_if<1>(&m_value))
        return *text;
    return json_text::dump(std::get<0>(m_value));
}

std::string WireValue::release_text() &&
{
    if (auto* text = std::get_if<1>(&m_value))
        return std::move(*text);
    return json_text::dump(std::get<0>(m_value));
}

Json WireValue::to_json() const&
{
    if (auto const* text = std::get_if<1>(&m_value))
        return Json::parse(*text);
    return std::get<0>(m_value);
}

Json WireValue::to_json() &&
{
    if (auto const* text = std::get_if<1>(&m_value))
        return Json::parse(*text);
    return std::move(std::get<0>(m_value));
}

WireResult to_wire_result(Result<Json, std::string> result)
{
    if (result.is_error())
        return make_error(result.release_error());
    return WireValue(result.release_value());
}

Result<Json, std::string> to_json_result(WireResult result)
{
    if (result.is_error())
        return make_error(result.release_error());
    return result.release_value().to_json();
}

namespace json_text {

namespace {

// What the serialiser writes for each byte inside a string: nothing special (0), a short escape,
// 'u' for a \u00XX escape, or 'w' for a byte of a multi-byte character (kept as it is when the
// text is UTF-8).
constexpr std::array<char, 256> escapes = [] {
    std::array<char, 256> table {};
    for (int byte = 0; byte < 0x20; ++byte)
        table[byte] = 'u';
    for (int byte = 0x80; byte < 0x100; ++byte)
        table[byte] = 'w';
    table['"'] = '"';
    table['\\'] = '\\';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    return table;
}();

// Eight bytes of a text, to be checked at once.
std::uint64_t word_at(std::string_view text, std::size_t at)
{
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    return word;
}

// True when none of the eight bytes is one the table above marks: below 0x20, '"', '\\', 0x80 and
// above. Most text is plain, and checking it a word at a time is several times faster.
bool is_plain(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = ones * 0x80;
    // The high bit of a byte of (x - ones * n) & ~x is set when that byte of x is below n, or
    // (a borrow from a lower byte) when a lower byte is: never when none is.
    auto const below = [](std::uint64_t x, std::uint64_t n) { return (x - ones * n) & ~x & highs; };
    auto const control = below(word, 0x20);
    auto const quote = below(word ^ (ones * '"'), 1);
    auto const backslash = below(word ^ (ones * '\\'), 1);
    return ((control | quote | backslash | word) & highs) == 0;
}

bool is_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        auto decoded = utf8::decode(text, at);
        if (!decoded.code_point)
            return false;
        at += decoded.length;
    }
    return true;
}

} // namespace

std::string dump(Json const& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void append(std::string& out, Json const& value)
{
    out += dump(value);
}

void append_string(std::string& out, std::string_view text)
{
    // One pass: plain runs are copied whole, eight bytes are checked at a time while they are
    // plain, and only the bytes the serialiser escapes are written one by one.
    auto const start = out.size();
    bool wide = false;
    out += '"';
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + 8 <= text.size() && is_plain(word_at(text, i))) {
            i += 8;
            continue;
        }
        for (auto const stop = std::min(text.size(), i + 8); i < stop; ++i) {
            char const escape = escapes[static_cast<unsigned char>(text[i])];
            if (!escape)
                continue;
            if (escape == 'w') {
                wide = true;
                continue;
            }
            out.append(text.data() + run, i - run);
            run = i + 1;
            char written[6] = { '\\', escape };
            std::size_t length = 2;
            if (escape == 'u') {
                constexpr char digits[] = "0123456789abcdef";
                auto const byte = static_cast<unsigned char>(text[i]);
                written[2] = '0';
                written[3] = '0';
                written[4] = digits[byte >> 4];
                written[5] = digits[byte & 0xF];
                length = 6;
            }
            out.append(written, length);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
    if (wide && !is_utf8(text)) {
        // Rare (the store holds what Jira and the pages sent, which is UTF-8): the serialiser's own
        // replacement, so that the bytes are the same.
        out.resize(start);
        append(out, Json(std::string(text)));
    }
}

void append_number(std::string& out, std::int64_t value)
{
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void append_number(std::string& out, std::uint64_t value)
{
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

} // namespace json_text

} // namespace kolvex
