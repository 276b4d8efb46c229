// The local demonstration's service reaches the pages only as a loopback address, and its values
// cannot break out of the script that carries them.

#include "host/demo.hpp"
#include "common/json.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace {

using kolvex::Json;
using kolvex::host::demo_hosted_script;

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

// The pages check the address again (ui/shared/hosted/client.ts): both sides read one table, each
// address with the address the pages get, or null where it is refused.
TEST(DemoHostedScript, OnlyALoopbackPortIsADemonstration)
{
    std::ifstream file(KOLVEX_SOURCE_DIR "/tests/fixtures/demo_hosted_addresses.json");
    ASSERT_TRUE(file) << "the table of demonstration addresses is missing";
    auto const cases = Json::parse(file);
    ASSERT_GT(cases.size(), 10u);
    for (auto const& c : cases) {
        auto const& address = c["address"].get_ref<std::string const&>();
        auto settings = assigned(demo_hosted_script(address.c_str(), "anon-key"));
        if (c["pages"].is_null()) {
            EXPECT_FALSE(settings) << address;
            continue;
        }
        ASSERT_TRUE(settings) << address;
        EXPECT_EQ((*settings)["url"], c["pages"]);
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
