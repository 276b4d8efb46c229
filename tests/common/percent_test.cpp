// Percent-decoding, as paths (the embedded pages' requests) and as forms and queries (the loopback
// server, the sign-in relay) read it.

#include "common/percent.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using kolvex::percent_decode;
using kolvex::PlusIsSpace;

TEST(PercentDecode, EscapesBecomeBytesAndAPlusIsABlankOnlyInForms)
{
    struct Case {
        char const* text;
        std::string as_path;
        std::string as_form;
    };
    for (auto const& [text, as_path, as_form] : std::initializer_list<Case> {
             { "/a%20b%2Fc", "/a b/c", "/a b/c" },
             { "%41%62", "Ab", "Ab" }, // both cases of hex digits
             { "%e2%82%ac", "\xe2\x82\xac", "\xe2\x82\xac" }, // bytes, not checked as UTF-8
             { "100%", "100%", "100%" }, // a "%" without two hex digits stays as written
             { "%zz%4", "%zz%4", "%zz%4" },
             { "%4g", "%4g", "%4g" },
             { "a+b", "a+b", "a b" },
             { "%2B+", "++", "+ " }, // an escaped plus is a plus in both
             { "", "", "" } }) {
        EXPECT_EQ(percent_decode(text, PlusIsSpace::No), as_path) << text;
        EXPECT_EQ(percent_decode(text, PlusIsSpace::Yes), as_form) << text;
    }
}

} // namespace
