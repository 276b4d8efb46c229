// Argument decoding: the rules and exact texts every command's arguments are refused with.

#include "commands/command_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using kolvex::Json;
using kolvex::commands::Args;

namespace {

template<typename T>
std::string error_of(Args const& args, std::string_view key, bool optional)
{
    if (optional) {
        auto r = args.opt<T>(key);
        return r.is_error() ? r.error() : std::string("ok");
    }
    auto r = args.req<T>(key);
    return r.is_error() ? r.error() : std::string("ok");
}

std::string prefix(std::string_view key, std::string_view command)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
}

}

TEST(Args, MissingRequiredKeyNamesCommandAndKey)
{
    Args args("create_worklog", Json::parse(R"({"issueid": "10001"})"));
    auto r = args.req<std::string>("issueId");
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error(), "invalid args `issueId` for command `create_worklog`: command create_worklog missing required key issueId");
}

TEST(Args, AbsentNullAndNonObjectArguments)
{
    for (auto const* text : { "{}", R"({"comment": null})", "null", "[1,2]", "\"text\"" }) {
        Args args("update_worklog", Json::parse(text));
        auto absent = args.opt<std::string>("comment");
        ASSERT_TRUE(absent.has_value()) << text;
        EXPECT_FALSE(absent.value().has_value()) << text;
    }
    Args not_object("set_tray_available", Json::parse("[true]"));
    EXPECT_EQ(not_object.req<bool>("available").error(),
        prefix("available", "set_tray_available") + "command set_tray_available missing required key available");

    Args null_value("set_tray_available", Json::parse(R"({"available": null})"));
    EXPECT_EQ(null_value.req<bool>("available").error(),
        prefix("available", "set_tray_available") + "invalid type: null, expected a boolean");
}

TEST(Args, KindsWidthsAndSigns)
{
    struct Case {
        char const* value;
        char const* kind;
        bool optional;
        char const* reason; // "ok" when accepted
    };
    Case const cases[] = {
        // text
        { R"("abc")", "text", false, "ok" },
        { "12", "text", false, "invalid type: integer, expected a string" },
        { "true", "text", true, "invalid type: boolean, expected a string" },
        // signed 64-bit
        { "-5", "i64", false, "ok" },
        { "9223372036854775807", "i64", false, "ok" },
        { "9223372036854775808", "i64", false, "invalid value: integer out of range, expected i64" },
        { "12.5", "i64", false, "invalid type: floating point, expected i64" },
        { "1e3", "i64", true, "invalid type: floating point, expected i64" },
        { "12.0", "i64", false, "invalid type: floating point, expected i64" },
        { R"("5")", "i64", false, "invalid type: string, expected i64" },
        // unsigned 64-bit
        { "0", "u64", false, "ok" },
        { "18446744073709551615", "u64", false, "ok" },
        { "18446744073709551616", "u64", false, "invalid type: floating point, expected u64" },
        { "-30", "u64", false, "invalid value: negative integer, expected u64" },
        { "12.5", "u64", false, "invalid type: floating point, expected u64" },
        { "null", "u64", false, "invalid type: null, expected u64" },
        // unsigned 32-bit
        { "4294967295", "u32", true, "ok" },
        { "4294967296", "u32", true, "invalid value: integer out of range, expected u32" },
        { "-1", "u32", true, "invalid value: negative integer, expected u32" },
        { "[]", "u32", false, "invalid type: sequence, expected u32" },
        // boolean
        { "false", "bool", false, "ok" },
        { "0", "bool", false, "invalid type: integer, expected a boolean" },
        // number
        { "12.5", "f64", true, "ok" },
        { "-3", "f64", true, "ok" },
        { "{}", "f64", true, "invalid type: map, expected f64" },
    };
    for (auto const& c : cases) {
        Json object = Json::object();
        object["v"] = Json::parse(c.value);
        Args args("cmd", object);
        std::string kind = c.kind;
        std::string got = kind == "text" ? error_of<std::string>(args, "v", c.optional)
            : kind == "i64"              ? error_of<std::int64_t>(args, "v", c.optional)
            : kind == "u64"              ? error_of<std::uint64_t>(args, "v", c.optional)
            : kind == "u32"              ? error_of<std::uint32_t>(args, "v", c.optional)
            : kind == "bool"             ? error_of<bool>(args, "v", c.optional)
                                         : error_of<double>(args, "v", c.optional);
        std::string want = std::string(c.reason) == "ok" ? "ok" : prefix("v", "cmd") + c.reason;
        EXPECT_EQ(got, want) << c.kind << " " << c.value;
    }
}

TEST(Args, DecodedValuesAreExact)
{
    Args args("x", Json::parse(R"({"a": -1700000000000, "b": 4294967295, "c": 18446744073709551615, "d": 2.5, "e": 7})"));
    EXPECT_EQ(args.req<std::int64_t>("a").value(), -1700000000000);
    EXPECT_EQ(args.req<std::uint32_t>("b").value(), 4294967295u);
    EXPECT_EQ(args.req<std::uint64_t>("c").value(), UINT64_MAX);
    EXPECT_EQ(args.opt<double>("d").value(), 2.5);
    EXPECT_EQ(args.opt<double>("e").value(), 7.0);
}

TEST(Args, ProgressChannel)
{
    std::vector<std::pair<std::uint64_t, Json>> sent;
    kolvex::commands::CallContext context {
        [&](std::uint64_t id, Json const& message) {
            sent.emplace_back(id, message);
            return true;
        },
    };
    Args good("refresh_cache", Json::parse(R"({"onEvent": "__CHANNEL__:42"})"), context);
    auto channel = good.channel("onEvent");
    ASSERT_TRUE(channel.has_value());
    EXPECT_EQ(channel->id(), 42u);
    EXPECT_TRUE(channel->send(Json { { "synced", 1 } }));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 42u);

    for (auto const* bad : { "__CHANNEL__:x", "__CHANNEL__:", "__CHANNEL__:12a", "CHANNEL:1", "__channel__:1", "__CHANNEL__:-1" }) {
        Json object { { "onEvent", bad } };
        Args args("refresh_cache", object, context);
        EXPECT_EQ(args.channel("onEvent").error(),
            prefix("onEvent", "refresh_cache") + "invalid channel value `" + bad
                + "`, expected a string in the `__CHANNEL__:ID` format")
            << bad;
    }
    Args missing("refresh_cache", Json::object());
    EXPECT_EQ(missing.channel("onEvent").error(),
        prefix("onEvent", "refresh_cache") + "command refresh_cache missing required key onEvent");

    // A channel without a sender (a caller that offers none) reports the page gone.
    Args no_sender("refresh_cache", Json::parse(R"({"onEvent": "__CHANNEL__:1"})"));
    EXPECT_FALSE(no_sender.channel("onEvent")->send(Json {}));
}

TEST(Args, ErrorTextsNeverCarryTheValue)
{
    Args args("save_config", Json::parse(R"({"apiToken": 12345678901})"));
    auto r = args.req<std::string>("apiToken");
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error().find("12345678901"), std::string::npos);
}
