/*
 * Decodes one character: the lead byte gives the length and the smallest code point allowed at it,
 * each further byte adds six bits, and the range is checked last.
 */
#include "common/utf8.hpp"

#include <cstdint>

namespace kolvex::utf8 {

Decoded decode(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80)
        return { lead, 1 };
    std::size_t length;
    char32_t code_point;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code_point = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code_point = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code_point = lead & 0x07, minimum = 0x10000;
    } else {
        return { std::nullopt, 1 };
    }
    // Tested before the loop, so that a character cut off by the end of the text is never read
    // past it.
    if (at + length > text.size())
        return { std::nullopt, 1 };
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return { std::nullopt, 1 };
        code_point = (code_point << 6) | (next & 0x3F);
    }
    // The bytes C0 80 give 0, below the two-byte minimum 0x80: an overlong form.
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return { std::nullopt, 1 };
    return { code_point, length };
}

} // namespace kolvex::utf8
