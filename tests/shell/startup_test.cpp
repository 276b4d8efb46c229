// What start-up reads back from the settings table, and the logging set-up from the environment.

#include "app/startup.hpp"
#include "app/telemetry.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kolvex::app {
namespace {

// Zero stands for every rejected text here as well as for a stored "0", so a caller cannot tell a
// missing or malformed count from a real zero.
TEST(StartupSettings, CachedCountIsAStrictUnsigned32BitNumber)
{
    struct Case {
        std::optional<std::string_view> text;
        std::uint32_t value;
    };
    // One leading plus and leading zeros are accepted, so "007" gives 7, but spaces, a second
    // sign, fractions and hex are refused whole rather than read up to the bad character.
    // 4294967295 is the largest value that fits; one more gives 0.
    for (auto [text, value] : std::initializer_list<Case> {
             { "42", 42 }, { "+42", 42 }, { "0", 0 }, { "007", 7 }, { "4294967295", 4294967295u },
             { "4294967296", 0 }, { "-1", 0 }, { "-0", 0 }, { " 42", 0 }, { "42 ", 0 }, { "", 0 }, { "+", 0 },
             { "++1", 0 }, { "4.2", 0 }, { "0x10", 0 }, { std::nullopt, 0 } })
        EXPECT_EQ(parse_u32_setting(text), value) << (text ? std::string(*text) : "<missing>");
}

// Unlike the count, failure is nullopt, which keeps a stored "0" distinct from a missing or
// unreadable value.
TEST(StartupSettings, LastSyncIsAStrictSigned64BitNumber)
{
    using Limits = std::numeric_limits<std::int64_t>;
    struct Case {
        std::optional<std::string_view> text;
        std::optional<std::int64_t> value;
    };
    // Both ends of the range must parse exactly, and one step past either gives nullopt instead of
    // clamping or wrapping.
    for (auto [text, value] : std::initializer_list<Case> {
             { "1700000000000", 1700000000000 }, { "-5", -5 }, { "+5", 5 }, { "0", 0 },
             { "9223372036854775807", Limits::max() }, { "-9223372036854775808", Limits::min() },
             { "9223372036854775808", std::nullopt }, { "-9223372036854775809", std::nullopt }, { "+", std::nullopt },
             { "-", std::nullopt }, { "1.5", std::nullopt }, { "", std::nullopt }, { " 5", std::nullopt },
             { "+-5", std::nullopt }, { std::nullopt, std::nullopt } })
        EXPECT_EQ(parse_i64_setting(text), value) << (text ? std::string(*text) : "<missing>");
}

}
}

namespace kolvex::telemetry {
namespace {

TEST(Telemetry, LogFilterAppliesWhollyOrNotAtAll)
{
    using enum spdlog::level::level_enum;
    // Left at its defaults, this is also the result expected for an unset or rejected variable.
    LogFilter warn_only;
    LogFilter debug_all;
    debug_all.level = debug;
    LogFilter mixed;
    mixed.level = info;
    mixed.per_logger = { { "store", trace }, { "sync", off } };
    // The general level stays at its default, because a directive naming a logger changes that
    // logger alone.
    LogFilter per_logger_only;
    per_logger_only.per_logger = { { "kolvex", err } };
    struct Case {
        std::optional<std::string_view> value;
        LogFilter filter;
    };
    // "info,debug" fails because only one general level may be given, and "info," because a
    // directive must follow the comma.
    for (auto const& [value, filter] : std::initializer_list<Case> {
             { std::nullopt, warn_only }, { "debug", debug_all }, { "info,store=trace,sync=off", mixed },
             { "kolvex=error", per_logger_only },
             // One bad directive and the whole variable is ignored.
             { "info,store=loud", warn_only }, { "verbose", warn_only }, { "info,", warn_only }, { "", warn_only },
             { "info,debug", warn_only }, { "=info", warn_only } })
        EXPECT_EQ(parse_log_filter(value), filter) << (value ? std::string(*value) : "<unset>");
}

TEST(Telemetry, ReportingAddressFromTheEnvironment)
{
    std::string_view built_in = "https://key@reports.example/1";
    EXPECT_EQ(reporting_address(std::nullopt, built_in), std::string(built_in));
    EXPECT_EQ(reporting_address("", built_in), std::nullopt);
    EXPECT_EQ(reporting_address("https://other@host/2", built_in), "https://other@host/2");
    // These bytes never occur in valid UTF-8; an unreadable value falls back to the built-in
    // address, just as an unset one does.
    EXPECT_EQ(reporting_address("\xff\xfe", built_in), std::string(built_in));
    EXPECT_EQ(reporting_address(std::nullopt, ""), std::nullopt);
}

}
}
