// Region codes from locale identifiers, and the haptic pattern names.

#include "haptics/haptics.hpp"
#include "region/region.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace region = kolvex::region;
namespace haptics = kolvex::haptics;

namespace {

TEST(Region, NormalizeKeepsExactlyTwoLettersAfterTrimAndUpperCase)
{
    struct Case {
        char const* text;
        std::optional<std::string> code;
    };
    Case const cases[] = {
        { "us", "US" },
        { " us ", "US" },
        { "\t\nch\r", "CH" },
        { "\xC2\xA0"
          "de"
          "\xE3\x80\x80",
            "DE" }, // no-break space and ideographic space around
        { "Gb", "GB" },
        { "usa", std::nullopt },
        { "u", std::nullopt },
        { "u1", std::nullopt },
        { "", std::nullopt },
        { "  ", std::nullopt },
        { "u s", std::nullopt },
        { "\xC3\xA9s", std::nullopt }, // é has no ASCII upper case
        { "\xC3\x9F", "SS" }, // ß: the full mapping gives two letters
        { "\xEF\xAC\x86", "ST" }, // the st ligature
        { "\xC4\xB1t", "IT" }, // dotless i
        { "\xC3\x9F"
          "a",
            std::nullopt }, // three letters once mapped
        { "\xFF"
          "a",
            std::nullopt }, // not UTF-8
        { "419", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(region::normalize(c.text), c.code) << "text: " << c.text;
}

TEST(Region, LocaleIdentifierTable)
{
    struct Case {
        std::optional<std::string> identifier;
        std::optional<std::string> country;
        std::optional<std::string> code;
    };
    Case const cases[] = {
        { "en_US", "CA", "US" },
        { "en-US", std::nullopt, "US" },
        { "en_US@rg=gbzzzz", "US", "GB" }, // a region override wins
        { "en_US@rg=zz", "US", "ZZ" },
        { "en_US@rg=1x", "FR", "US" }, // an unusable override falls through to the parts
        { "zh_Hans_CN", std::nullopt, "CN" }, // the script is no code
        { "zh-Hans-CN", std::nullopt, "CN" },
        { "en", "AU", "AU" }, // language alone: the country code
        { "en", std::nullopt, std::nullopt },
        { "es_419", "MX", "MX" }, // a numeric region is no code
        { "es_419", "mex", std::nullopt },
        { "de_CH.UTF-8", std::nullopt, "CH" }, // the codeset is cut off
        { "de_DE.UTF-8@euro", std::nullopt, "DE" },
        { "sr_RS@latin", std::nullopt, "RS" },
        { "C.UTF-8", "be", "BE" },
        { "POSIX", std::nullopt, std::nullopt },
        { std::nullopt, " nl ", "NL" },
        { std::nullopt, std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
        { "us", "SE", "SE" }, // the first part is the language, never the region
    };
    for (auto const& c : cases) {
        auto identifier = c.identifier ? std::optional<std::string_view>(*c.identifier) : std::nullopt;
        auto country = c.country ? std::optional<std::string_view>(*c.country) : std::nullopt;
        EXPECT_EQ(region::region_code(identifier, country), c.code)
            << "identifier: " << c.identifier.value_or("(none)") << ", country: " << c.country.value_or("(none)");
    }
}

TEST(Haptics, PatternNamesAreExactAndEverythingElseIsGeneric)
{
    EXPECT_EQ(haptics::pattern_for("alignment"), haptics::Pattern::Alignment);
    EXPECT_EQ(haptics::pattern_for("levelChange"), haptics::Pattern::LevelChange);
    for (char const* other : { "Alignment", "levelchange", "generic", "", "alignment " })
        EXPECT_EQ(haptics::pattern_for(other), haptics::Pattern::Generic) << other;
    EXPECT_EQ(static_cast<int>(haptics::Pattern::Generic), 0);
    EXPECT_EQ(static_cast<int>(haptics::Pattern::Alignment), 1);
    EXPECT_EQ(static_cast<int>(haptics::Pattern::LevelChange), 2);
}

} // namespace
