// Text written for the pages must be the bytes the JSON serialiser writes for the same value: the
// pages cannot tell which way an answer was built.

#include "common/wire_value.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using kolvex::Json;
using kolvex::WireValue;
namespace json_text = kolvex::json_text;

std::string written_string(std::string const& text)
{
    std::string out;
    json_text::append_string(out, text);
    return out;
}

TEST(JsonText, StringsAreWrittenAsTheSerialiserWritesThem)
{
    std::vector<std::string> texts = { "", "plain words", "quote \" and back\\slash", "tab\tnew\nline\rfeed\fbell\b",
        "Grüße – ✓ 😀 from Zürich", "</script>\u2028", std::string("nul \0 inside", 12), "\x7f del",
        // Not UTF-8: a stray continuation, a cut sequence, a surrogate, an overlong form, bytes
        // never allowed, a cut sequence in the middle of valid text.
        "\x80", "cut \xc3", "\xed\xa0\x80", "\xc0\xaf", "\xff\xfe", "ok \xe2\x82 then ü" };
    for (int byte = 0; byte < 0x80; ++byte)
        texts.emplace_back(1, static_cast<char>(byte));
    for (auto const& text : texts)
        EXPECT_EQ(written_string(text), json_text::dump(Json(text))) << Json(text).dump(-1, ' ', true, Json::error_handler_t::replace);
}

TEST(JsonText, EveryByteIsWrittenAsTheSerialiserWritesItWherePlainTextSurroundsIt)
{
    // Plain text is checked eight bytes at a time: each kind of byte at each place of a word, of
    // the word after it and of a short tail, in texts of every length up to three words.
    std::vector<std::string> specials = { "\"", "\\", "\x7f", "\xc3\xbc", "\xe2\x9c\x93", "\xf0\x9f\x98\x80", "\xff", "\xc3" };
    for (int byte = 0; byte < 0x20; ++byte)
        specials.emplace_back(1, static_cast<char>(byte));
    for (std::size_t length = 0; length <= 24; ++length) {
        std::string const plain = std::string("abcdefghijklmnopqrstuvwxyz").substr(0, length);
        EXPECT_EQ(written_string(plain), json_text::dump(Json(plain)));
        for (auto const& special : specials) {
            for (std::size_t at = 0; at <= length; ++at) {
                auto text = plain;
                text.insert(at, special);
                EXPECT_EQ(written_string(text), json_text::dump(Json(text))) << "length " << length << " at " << at;
            }
        }
    }
    // Two in one word, and one in each of two words.
    EXPECT_EQ(written_string("ab\"c\\defgh\tijklmnop\x01q"), json_text::dump(Json("ab\"c\\defgh\tijklmnop\x01q")));
}

TEST(JsonText, NumbersAndWordsAreWrittenAsTheSerialiserWritesThem)
{
    for (std::int64_t value : { std::int64_t { 0 }, std::int64_t { -1 }, std::int64_t { 1'700'000'000'000 },
             std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max() }) {
        std::string out;
        json_text::append_number(out, value);
        EXPECT_EQ(out, json_text::dump(Json(value)));
    }
    for (std::uint64_t value : { std::uint64_t { 0 }, std::uint64_t { 1800 }, std::numeric_limits<std::uint64_t>::max() }) {
        std::string out;
        json_text::append_number(out, value);
        EXPECT_EQ(out, json_text::dump(Json(value)));
    }
    std::string words;
    json_text::append_bool(words, true);
    json_text::append_bool(words, false);
    json_text::append_null(words);
    EXPECT_EQ(words, "truefalsenull");
}

TEST(WireValue, ATreeAndItsWrittenTextReachThePageAlike)
{
    Json const tree = Json::parse(R"({"b":[1,"two",null],"a":{"z":true,"y":-3}})");
    std::string const text = R"({"b":[1,"two",null],"a":{"z":true,"y":-3}})";
    WireValue const from_tree(tree);
    WireValue const from_text = WireValue::from_text(text);
    EXPECT_FALSE(from_tree.is_text());
    EXPECT_TRUE(from_text.is_text());
    EXPECT_EQ(from_tree.text(), text);
    EXPECT_EQ(from_text.text(), text);
    std::string appended = "[";
    from_tree.append_to(appended);
    appended += ',';
    from_text.append_to(appended);
    EXPECT_EQ(appended, "[" + text + "," + text);
    // Read back as a tree, key order kept.
    EXPECT_EQ(from_text.to_json(), tree);
    EXPECT_EQ(from_text.to_json().begin().key(), "b");

    auto value = kolvex::to_json_result(kolvex::to_wire_result(Json(7)));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value.value(), Json(7));
    auto error = kolvex::to_json_result(kolvex::to_wire_result(kolvex::make_error(std::string("refused"))));
    ASSERT_TRUE(error.is_error());
    EXPECT_EQ(error.error(), "refused");
}

} // namespace
