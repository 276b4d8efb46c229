// Jira's date-time text, the comment document, the day bounds and the Retry-After wait.
#include "jira/formats.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace kolvex;
using namespace kolvex::jira;

constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();

TEST(JiraDateTime, FormatsUtcWithMillisecondsFlooringBeforeTheEpoch)
{
    struct Case {
        std::int64_t in;
        char const* out;
    };
    for (auto [in, out] : std::initializer_list<Case> {
             { 0, "1970-01-01T00:00:00.000+0000" },
             { 1, "1970-01-01T00:00:00.001+0000" },
             { 999, "1970-01-01T00:00:00.999+0000" },
             { 1714980600000, "2024-05-06T07:30:00.000+0000" },
             { 951782400000, "2000-02-29T00:00:00.000+0000" },
             { -1000, "1969-12-31T23:59:59.000+0000" },
             // Not a whole second before 1970: floored, never replaced by the current time.
             { -1, "1969-12-31T23:59:59.999+0000" },
             { -1001, "1969-12-31T23:59:58.999+0000" },
             { MIN_JIRA_INSTANT_MS, "0000-01-01T00:00:00.000+0000" },
             { MAX_JIRA_INSTANT_MS, "9999-12-31T23:59:59.999+0000" },
             { MAX_JIRA_INSTANT_MS + 1, "10000-01-01T00:00:00.000+0000" },
             { MIN_JIRA_INSTANT_MS - 1, "-0001-12-31T23:59:59.999+0000" },
         }) {
        EXPECT_EQ(format_jira_datetime(in), out) << "in=" << in;
        // Appended, the same text after what is there.
        std::string text = "\"started\":";
        append_jira_datetime(text, in);
        EXPECT_EQ(text, std::string("\"started\":") + out) << "in=" << in;
    }
    EXPECT_EQ(format_jira_datetime(0).size(), 28u);
}

TEST(JiraDateTime, ExtremesAreFormattedAsThemselvesAndFlaggedOutOfRange)
{
    // The far ends of the 64-bit range give their own (huge-year) text, never "now".
    EXPECT_EQ(format_jira_datetime(I64_MAX), "292278994-08-17T07:12:55.807+0000");
    EXPECT_EQ(format_jira_datetime(I64_MIN), "-292275055-05-16T16:47:04.192+0000");
    for (auto [in, ok] : std::initializer_list<std::pair<std::int64_t, bool>> { { 0, true }, { -1, true },
             { MIN_JIRA_INSTANT_MS, true }, { MIN_JIRA_INSTANT_MS - 1, false }, { MAX_JIRA_INSTANT_MS, true },
             { MAX_JIRA_INSTANT_MS + 1, false }, { I64_MAX, false }, { I64_MIN, false } })
        EXPECT_EQ(is_jira_datetime_in_range(in), ok) << "in=" << in;
}

TEST(JiraDateTime, ParsesJiraTextWithItsOffset)
{
    struct Case {
        char const* in;
        std::optional<std::int64_t> out;
    };
    for (auto const& [in, out] : std::initializer_list<Case> {
             { "2024-05-06T09:30:00.000+0200", 1714980600000 },
             { "2024-05-06T02:30:00.000-0500", 1714980600000 },
             { "2024-05-06T07:30:00.000+0000", 1714980600000 },
             { "2024-05-06T07:30:00.123+0000", 1714980600123 },
             { "2024-05-06T07:30:00.1+0000", 1714980600100 },
             { "2024-05-06T07:30:00.123456+0000", 1714980600123 },
             { "2024-05-06T07:30:00+0000", 1714980600000 },
             { "2024-05-06T09:30:00.000+02:00", 1714980600000 },
             { "1969-12-31T23:59:59.999+0000", -1 },
             { "2024-05-06T07:30:00.000Z", std::nullopt },
             { "2024-05-06T07:30:00.000", std::nullopt },
             { "2024-02-30T07:30:00.000+0000", std::nullopt },
             { "2024-05-06T24:00:00.000+0000", std::nullopt },
             { "2024-05-06 07:30:00.000+0000", std::nullopt },
             { "2024-05-06T07:30:00.000+0000 ", std::nullopt },
             { "", std::nullopt },
         }) {
        EXPECT_EQ(parse_jira_datetime(in), out) << in;
    }
}

TEST(JiraDateTime, FormatAndParseRoundTrip)
{
    for (std::int64_t in : { std::int64_t(0), std::int64_t(-1), std::int64_t(1714980600123), MIN_JIRA_INSTANT_MS, MAX_JIRA_INSTANT_MS })
        EXPECT_EQ(parse_jira_datetime(format_jira_datetime(in)), in) << in;
}

TEST(JiraComment, OneParagraphTextNodesBetweenHardBreaksKeysInOrder)
{
    // No empty text node, which Jira refuses: an empty paragraph.
    EXPECT_EQ(make_adf_comment("").dump(), R"({"content":[{"content":[],"type":"paragraph"}],"type":"doc","version":1})");
    EXPECT_EQ(make_adf_comment("one \"line\"").dump(),
        R"({"content":[{"content":[{"text":"one \"line\"","type":"text"}],"type":"paragraph"}],"type":"doc","version":1})");
    // A line feed is a hardBreak node between text nodes; empty lines add no empty text node.
    EXPECT_EQ(make_adf_comment("line one\nline \"two\"").dump(),
        R"({"content":[{"content":[{"text":"line one","type":"text"},{"type":"hardBreak"},{"text":"line \"two\"","type":"text"}],)"
        R"("type":"paragraph"}],"type":"doc","version":1})");
    EXPECT_EQ(make_adf_comment("\na\n\n").dump(),
        R"({"content":[{"content":[{"type":"hardBreak"},{"text":"a","type":"text"},{"type":"hardBreak"},{"type":"hardBreak"}],)"
        R"("type":"paragraph"}],"type":"doc","version":1})");
}

TEST(RetryAfter, SecondsOrAnHttpDate)
{
    constexpr std::int64_t now = 1'445'412'460'000; // Wed, 21 Oct 2015 07:27:40 GMT
    struct Case {
        std::string_view header;
        std::optional<std::int64_t> delay_ms;
    };
    Case const cases[] = {
        { "120", 120'000 },
        { " 5 ", 5'000 },
        { "0", 0 },
        { "99999999999", 86'400'000 }, // absurd waits are clamped to a day
        { "Wed, 21 Oct 2015 07:28:00 GMT", 20'000 },
        { "Wed, 21 Oct 2015 07:00:00 GMT", 0 }, // already past
        { "Wed, 21 Okt 2015 07:28:00 GMT", std::nullopt },
        { "Wed, 21 Oct 2015 07:28:00 GMT trailing", std::nullopt },
        { "soon", std::nullopt },
        { "-5", std::nullopt },
        { "", std::nullopt },
        { " \t", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_retry_after_ms(c.header, now), c.delay_ms) << "'" << c.header << "'";
}

TEST(JiraDayBounds, UtcDaysWithUnreadableEndsOpen)
{
    struct Case {
        char const* from;
        char const* to;
        std::int64_t lower;
        std::int64_t upper;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "2024-05-06", "2024-05-06", 1714953600000, 1714953600000 + 86399999 },
             { "1970-01-01", "1970-01-02", 0, 2 * 86400000 - 1 },
             { "1969-12-31", "1969-12-31", -86400000, -1 },
             { "2024-5-6", "2024-02-29", 1714953600000, 1709251199999 },
             { "garbage", "2024-05-06", I64_MIN, 1714953600000 + 86399999 },
             { "2024-05-06", "2023-02-29", 1714953600000, I64_MAX },
             { "", "2024-05-06T00:00", I64_MIN, I64_MAX },
             { "2024-13-01", "2024-05-32", I64_MIN, I64_MAX },
         }) {
        auto [lower, upper] = day_bounds_ms(c.from, c.to);
        EXPECT_EQ(lower, c.lower) << c.from;
        EXPECT_EQ(upper, c.upper) << c.to;
    }
}
