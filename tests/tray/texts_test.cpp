// The title beside the menu-bar icon, the menu's status line and the menu labels, as tables.

#include "tray/texts.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace kolvex::tray {
namespace {

// A fixed current time in milliseconds since the epoch, so the expected strings never depend on
// the real clock.
constexpr std::int64_t now = 1'700'000'000'000;

// Builds a running timer for the tables. Passing no key gives a ticketless run, and std::nullopt
// in place of the whole TimerState means that no timer runs.
TimerState timer_on(std::optional<std::string> key, std::int64_t started_at)
{
    timer::ActiveTimer timer;
    timer.issue_key = key;
    // Key and id are set or left empty together, so no case has a ticket with only one of them.
    timer.issue_id = key ? std::optional<std::string>("10001") : std::nullopt;
    timer.started_at = started_at;
    return timer;
}

TEST(TrayTexts, TimeTextInEachFormat)
{
    struct Case {
        std::uint64_t seconds;
        std::uint8_t format;
        char const* text;
    };
    // 3725 s is 1 h, 2 min and 5 s. The formats without seconds cut off the rest instead of
    // rounding, so 59 s reads 00:00. The last row is ten million hours, which must not be narrowed
    // or wrapped.
    Case const cases[] = {
        { 3725, 0, "01:02:05" },
        { 3725, 1, "01:02" },
        { 3725, 2, "1h 02m 05s" },
        { 3725, 3, "1h 02m" },
        { 3725, 4, "01:02:05" }, // an unknown format reads as the default
        { 3725, 255, "01:02:05" },
        { 0, 0, "00:00:00" },
        { 0, 2, "0h 00m 00s" },
        { 59, 1, "00:00" },
        { 7, 0, "00:00:07" },
        { 100 * 3600, 0, "100:00:00" }, // hours beyond 99 print in full
        { 100 * 3600 + 61, 3, "100h 01m" },
        { 36'000'000'000ULL, 1, "10000000:00" },
    };
    // The format is a std::uint8_t, which a stream would print as a character, hence the cast to
    // int.
    for (auto const& c : cases)
        EXPECT_EQ(time_text(c.seconds, c.format), c.text) << c.seconds << " s in format " << int(c.format);
}

TEST(TrayTexts, ElapsedSecondsAreWholeAndNeverNegative)
{
    struct Case {
        std::int64_t started_at;
        std::uint64_t seconds;
    };
    // Milliseconds are rounded down, so 999 ms is still 0 s and 3'725'999 ms is 3725 s. In the
    // last row the difference is now + 2^63, too large for a signed 64-bit integer, so the
    // expected value is built in unsigned arithmetic.
    Case const cases[] = {
        { now, 0 },
        { now - 999, 0 },
        { now - 1000, 1 },
        { now - 3'725'999, 3725 },
        { now + 5000, 0 }, // a start 5 s in the future
        { now + 1, 0 },
        { std::numeric_limits<std::int64_t>::min(), (static_cast<std::uint64_t>(now) + (1ULL << 63)) / 1000 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(elapsed_seconds(now, c.started_at), c.seconds) << c.started_at;
}

TEST(TrayTexts, TitleFollowsTheTimerAndTheFormat)
{
    struct Case {
        TimerState timer;
        std::uint8_t format;
        char const* title;
    };
    // The two leading spaces are part of each title, with or without a timer. Without one the
    // format has no effect on the placeholder.
    Case const cases[] = {
        { std::nullopt, 0, "  --:--" },
        { std::nullopt, 2, "  --:--" },
        { timer_on("KV-7", now - 3'725'000), 0, "  KV-7 \u00B7 01:02:05" },
        { timer_on("KV-7", now - 3'725'000), 1, "  KV-7 \u00B7 01:02" },
        { timer_on("KV-7", now - 3'725'000), 2, "  KV-7 \u00B7 1h 02m 05s" },
        { timer_on("KV-7", now - 3'725'000), 3, "  KV-7 \u00B7 1h 02m" },
        { timer_on(std::nullopt, now - 7'000), 0, "  Tracking \u00B7 00:00:07" },
        { timer_on("KV-7", now - 100LL * 3600 * 1000), 0, "  KV-7 \u00B7 100:00:00" },
        { timer_on("KV-7", now + 5'000), 0, "  KV-7 \u00B7 00:00:00" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(title_text(c.timer, c.format, now), c.title);
}

TEST(TrayTexts, StatusLineFromTheTimerAndTheCachedSummary)
{
    std::string long_summary(200, 'x');
    struct Case {
        char const* what;
        TimerState timer;
        std::optional<std::string> summary;
        std::string line;
    };
    // The limit of 80 covers the whole line, not just the summary: the key and separator take 7
    // characters and the ellipsis 1, which leaves 72 of the 200 x's. A ticketless run ignores a
    // summary even when one is passed.
    Case const cases[] = {
        { "none", std::nullopt, std::nullopt, "No timer running" },
        { "cached summary", timer_on("KV-7", now), "Fix the login", "KV-7 \u00B7 Fix the login" },
        { "empty summary", timer_on("KV-7", now), "", "KV-7" },
        { "store miss or failed lookup", timer_on("KV-7", now), std::nullopt, "KV-7" },
        { "ticketless", timer_on(std::nullopt, now), "ignored", "Tracking (no ticket)" },
        { "underscores stay as they are here", timer_on("KV-7", now), "a_b", "KV-7 \u00B7 a_b" },
        { "long summary cut to 80 characters", timer_on("KV-7", now), long_summary,
            "KV-7 \u00B7 " + std::string(80 - 7 - 1, 'x') + "\u2026" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(status_line(c.timer, c.summary), c.line) << c.what;
}

TEST(TrayTexts, EllipsizingCountsCharactersNotBytes)
{
    struct Case {
        std::string text;
        std::size_t max;
        std::string out;
    };
    std::string eighty_umlauts;
    for (int i = 0; i < 80; ++i)
        eighty_umlauts += "\u00FC";
    // The ellipsis counts towards the limit, so 81 characters become 79 plus the ellipsis. Each
    // umlaut is two bytes in UTF-8, so keeping 79 of them means cutting at byte 158, never inside
    // a character. A limit of 0 leaves no room even for the ellipsis.
    Case const cases[] = {
        { "short", 80, "short" },
        { std::string(80, 'a'), 80, std::string(80, 'a') },
        { std::string(81, 'a'), 80, std::string(79, 'a') + "\u2026" },
        { eighty_umlauts, 80, eighty_umlauts }, // 160 bytes, 80 characters
        { eighty_umlauts + "x", 80, eighty_umlauts.substr(0, 79 * 2) + "\u2026" },
        { "abc\xff", 80, "abc\uFFFD" }, // a bad byte becomes the replacement character
        { "abc", 0, "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(ellipsize(c.text, c.max), c.out) << c.text;
}

TEST(TrayTexts, MenuLabelsShowUnderscoresLiterally)
{
    struct Case {
        char const* text;
        char const* label;
    };
    // Every underscore is doubled, including those already in pairs: the two on each side of init
    // become four. Doubling belongs to this step alone, so a label passed through twice would gain
    // extra underscores.
    Case const cases[] = {
        { "Stop timer", "Stop timer" },
        { "KV-7 \u00B7 snake_case_name", "KV-7 \u00B7 snake__case__name" },
        { "__init__", "____init____" },
        { "_", "__" },
        { "", "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(literal_menu_label(c.text), c.label);
}

}
}
