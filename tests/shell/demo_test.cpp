// The local demonstration's service reaches the pages only as a loopback address, and its values
// cannot break out of the script that carries them.

#include "app/demo.hpp"
#include "common/json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using kolvex::Json;
using kolvex::app::demo_hosted_script;

// The settings object the script assigns, or nothing when there is no script.
std::optional<Json> assigned(std::string const& script)
{
    if (script.empty())
        return std::nullopt;
    std::string const head = "window.__KOLVEX_DEMO_HOSTED__ = Object.freeze(";
    EXPECT_TRUE(script.starts_with(head)) << script;
    EXPECT_TRUE(script.ends_with(");")) << script;
    return Json::parse(script.substr(head.size(), script.size() - head.size() - 2));
}

TEST(DemoHostedScript, OnlyALoopbackPortIsADemonstration)
{
    struct Case {
        char const* url;
        char const* expected; // the address the pages get, or nullptr for none
    };
    Case const cases[] = {
        { "http://127.0.0.1:54321", "http://127.0.0.1:54321" },
        { "http://127.0.0.1:54321/", "http://127.0.0.1:54321" },
        { "http://127.0.0.1:54321@evil.example", nullptr },
        { "http://127.0.0.1:80/path", nullptr },
        { "http://127.0.0.1:", nullptr },
        { "http://127.0.0.1:123456", nullptr },
        { "https://127.0.0.1:54321", nullptr },
        { "http://localhost.evil.example:54321", nullptr },
        { "http://example.com:54321", nullptr },
        { "", nullptr },
    };
    for (auto const& c : cases) {
        auto settings = assigned(demo_hosted_script(c.url, "anon-key"));
        if (!c.expected) {
            EXPECT_FALSE(settings) << c.url;
            continue;
        }
        ASSERT_TRUE(settings) << c.url;
        EXPECT_EQ((*settings)["url"], c.expected);
        EXPECT_EQ((*settings)["anonKey"], "anon-key");
    }
}

TEST(DemoHostedScript, NothingWithoutBothValuesAndAKeyStaysInsideItsLiteral)
{
    EXPECT_EQ(demo_hosted_script(nullptr, "key"), "");
    EXPECT_EQ(demo_hosted_script("http://127.0.0.1:5000", nullptr), "");
    EXPECT_EQ(demo_hosted_script("http://127.0.0.1:5000", ""), "");

    std::string const hostile = "k\"); alert(1); (\"\n\u2028</script>";
    auto settings = assigned(demo_hosted_script("http://127.0.0.1:5000", hostile.c_str()));
    ASSERT_TRUE(settings);
    EXPECT_EQ((*settings)["anonKey"], hostile);
}

} // namespace
