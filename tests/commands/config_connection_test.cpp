// Connection set-up through the dispatcher against the fake Jira: save, has, get, test, the
// address rules, the pending sign-in slot and the set-up/normal mode switch.

#include "commands/config_commands.hpp"
#include "commands/config_fixture.hpp"
#include "jira/config.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

using kolvex::Json;
using kolvex::host::Dispatcher;
namespace commands = kolvex::commands;
namespace fake = kolvex::fake;
namespace jira = kolvex::jira;
using kolvex::testing::TempHome;
using kolvex::testing::TestApp;

namespace {

class ConnectionTest : public kolvex::testing::ConfigFixture {
protected:
    std::string file_text()
    {
        std::ifstream in(jira::config_path());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(ConnectionTest, SaveHasGetRoundTrip)
{
    EXPECT_EQ(call("has_config").value(), Json(false));
    EXPECT_EQ(call("get_config").value().dump(), R"({"baseUrl":"","email":"","apiToken":""})");

    auto args = settings(server.base_url());
    ASSERT_EQ(call("save_config", args).value(), Json(nullptr));
    EXPECT_EQ(call("has_config").value(), Json(true));
    EXPECT_EQ(call("get_config").value().dump(),
        R"({"baseUrl":")" + server.base_url() + R"(","email":"me@example.com","apiToken":"tok-me-secret"})");
    // The token lives in the secret store, never in the file.
    EXPECT_EQ(file_text().find(my_token), std::string::npos);
    EXPECT_EQ(secrets->size(), 1u);
    // Saving shows the tray icon, rebuilds its menu and announces the change.
    EXPECT_TRUE(t.shell.tray_visible);
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 1u);
    EXPECT_EQ(t.sink.count("config-changed"), 1u);
    EXPECT_EQ(t.sink.named("config-changed")[0].payload, Json(nullptr));

    // Rate and currency come back as stored; left out, they are left out of the reply.
    args["hourlyRate"] = 37.5;
    args["currency"] = "CHF";
    ASSERT_TRUE(call("save_config", args).has_value());
    auto stored = call("get_config").value();
    EXPECT_EQ(stored["hourlyRate"], Json(37.5));
    EXPECT_EQ(stored["currency"], Json("CHF"));
    args["hourlyRate"] = 50;
    args["currency"] = nullptr;
    ASSERT_TRUE(call("save_config", args).has_value());
    stored = call("get_config").value();
    EXPECT_EQ(stored["hourlyRate"].get<double>(), 50.0);
    EXPECT_FALSE(stored.contains("currency"));
    EXPECT_EQ(t.sink.count("config-changed"), 3u);
}

TEST_F(ConnectionTest, UnreadableSettingsReadAsNone)
{
    std::filesystem::create_directories(jira::config_path().parent_path());
    std::ofstream(jira::config_path()) << "jira_base_url = [not toml";
    EXPECT_EQ(call("get_config").value().dump(), R"({"baseUrl":"","email":"","apiToken":""})");
    EXPECT_EQ(call("has_config").value(), Json(false));
    // A file without a token anywhere is no connection either.
    std::ofstream(jira::config_path()) << "jira_base_url = \"https://team.example.net\"\nemail = \"me@example.com\"\n";
    EXPECT_EQ(call("get_config").value().dump(), R"({"baseUrl":"","email":"","apiToken":""})");
}

TEST_F(ConnectionTest, TestConnectionAnswersTheDisplayNameAndStoresNothing)
{
    auto result = call("test_connection", settings(server.base_url() + "/"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result.value(), Json("Mia Example"));
    EXPECT_EQ(server.requests().back().raw_path, "/rest/api/3/myself");
    EXPECT_EQ(call("has_config").value(), Json(false));
    EXPECT_FALSE(std::filesystem::exists(jira::config_path()));
    EXPECT_TRUE(t.sink.events().empty());
    EXPECT_EQ(t.app.connectivity.get().since, 0); // the connectivity state is not touched
}

TEST_F(ConnectionTest, TestConnectionWithABadTokenGivesTheApiErrorAndKeepsTheStoredSettings)
{
    ASSERT_TRUE(call("save_config", settings(server.base_url())).has_value());
    auto result = call("test_connection", settings(server.base_url(), my_email, "wrong-token"));
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().rfind("API error (401): ", 0), 0u) << result.error();
    EXPECT_EQ(result.error().find("wrong-token"), std::string::npos);
    EXPECT_EQ(call("get_config").value()["apiToken"], Json(my_token));
}

TEST_F(ConnectionTest, TestConnectionToANetworkFailureGivesTheHttpErrorText)
{
    auto result = call("test_connection", settings(fake::refused_base_url()));
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().rfind("HTTP error: ", 0), 0u) << result.error();
}

TEST_F(ConnectionTest, AddressesCredentialsMayNotBeSentTo)
{
    struct Case {
        std::string base_url;
        std::string error;
    };
    std::string const https_only = "Config error: the Jira address must use https:// (plain http:// only for this computer)";
    std::string const no_user = "Config error: the Jira address must not contain a user name or password";
    std::string const not_absolute = "Config error: the Jira address must be a complete https:// address";
    Case const cases[] = {
        { "http://team.example.net", https_only },
        { "http://10.0.0.8:8080", https_only },
        { "ftp://team.example.net", not_absolute },
        { "file:///etc/passwd", not_absolute },
        { "team.example.net", not_absolute },
        { "", not_absolute },
        { "https://me:pw@team.example.net", no_user },
        { "https://me@team.example.net", no_user },
        { "https://@team.example.net", no_user },
        { "http://localhost:@evil.example/", https_only },
        { "http://127.0.0.1:" + std::to_string(server.port()) + "@evil.example/", https_only },
        { "http://me@127.0.0.1:" + std::to_string(server.port()), no_user },
    };
    for (auto const& c : cases) {
        auto saved = call("save_config", settings(c.base_url));
        ASSERT_TRUE(saved.is_error()) << c.base_url;
        EXPECT_EQ(saved.error(), c.error) << c.base_url;
        auto tested = call("test_connection", settings(c.base_url));
        ASSERT_TRUE(tested.is_error()) << c.base_url;
        EXPECT_EQ(tested.error(), c.error) << c.base_url;
    }
    // Nothing was saved, nothing was sent, nothing was announced.
    EXPECT_EQ(call("has_config").value(), Json(false));
    EXPECT_EQ(secrets->size(), 0u);
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(t.sink.count("config-changed"), 0u);
    EXPECT_FALSE(t.shell.tray_visible);

    // What may be used: https anywhere, http to this computer.
    for (std::string ok : { "https://team.atlassian.net", "https://team.example.net:8443/jira/", "http://localhost:8080",
             "http://127.0.0.1:9", "http://[::1]:8080" })
        EXPECT_TRUE(call("save_config", settings(ok)).has_value()) << ok;
}

TEST_F(ConnectionTest, SaveConfigReportsTheSecretStoreFailure)
{
    secrets->set_unavailable(true);
    auto saved = call("save_config", settings(server.base_url()));
    ASSERT_TRUE(saved.is_error());
    EXPECT_EQ(saved.error().rfind("Config error: ", 0), 0u) << saved.error();
    EXPECT_EQ(saved.error().find(my_token), std::string::npos);
    EXPECT_EQ(t.sink.count("config-changed"), 0u);
    EXPECT_FALSE(t.shell.tray_visible);
}

TEST_F(ConnectionTest, ArgumentsAreCheckedBeforeAnythingRuns)
{
    auto missing = call("save_config", { { "baseUrl", server.base_url() }, { "email", my_email } });
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error(), "invalid args `apiToken` for command `save_config`: command save_config missing required key apiToken");
    auto rate = call("save_config", { { "baseUrl", server.base_url() }, { "email", my_email }, { "apiToken", "x" }, { "hourlyRate", "50" } });
    ASSERT_TRUE(rate.is_error());
    EXPECT_EQ(rate.error(), "invalid args `hourlyRate` for command `save_config`: invalid type: string, expected f64");
    auto token = call("test_connection", { { "baseUrl", server.base_url() }, { "email", my_email }, { "apiToken", 5 } });
    ASSERT_TRUE(token.is_error());
    EXPECT_EQ(token.error(), "invalid args `apiToken` for command `test_connection`: invalid type: integer, expected a string");
    EXPECT_EQ(call("has_config").value(), Json(false));
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ConnectionTest, PendingSignInIsTakenOnce)
{
    Json payload = { { "code", "c0de" }, { "state", "s" } };
    t.app.pending_sign_in.set(payload);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call("get_pending_oauth").value(), payload);
    EXPECT_EQ(call("get_pending_oauth").value(), Json(nullptr));
    auto lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines, "[sso] get_pending_oauth returned a payload and cleared the slot\n");
    EXPECT_EQ(lines.find("c0de"), std::string::npos);
}

TEST_F(ConnectionTest, TrayAvailability)
{
    // The icon shown and its menu rebuilt; hidden together with the popover.
    ASSERT_TRUE(call("set_tray_available", { { "available", true } }).has_value());
    EXPECT_EQ(t.shell.calls(), (std::vector<std::string> { "set_tray_visible:true", "rebuild_tray_menu" }));
    ASSERT_TRUE(call("set_tray_available", { { "available", false } }).has_value());
    EXPECT_EQ(t.shell.calls(),
        (std::vector<std::string> { "set_tray_visible:true", "rebuild_tray_menu", "set_tray_visible:false", "hide_tray_popover" }));

    // Without an icon the menu is still rebuilt and the popover still hidden.
    TestApp bare;
    bare.shell.tray_present = false;
    Dispatcher d { bare.app };
    ASSERT_TRUE(d.call("set_tray_available", { { "available", true } }).has_value());
    ASSERT_TRUE(d.call("set_tray_available", { { "available", false } }).has_value());
    EXPECT_EQ(bare.shell.calls(), (std::vector<std::string> { "rebuild_tray_menu", "hide_tray_popover" }));

    auto wrong = call("set_tray_available", { { "available", "yes" } });
    ASSERT_TRUE(wrong.is_error());
    EXPECT_EQ(wrong.error(), "invalid args `available` for command `set_tray_available`: invalid type: string, expected a boolean");
}

TEST_F(ConnectionTest, EnterMainAppFollowsTheStoredConnection)
{
    ASSERT_TRUE(call("enter_main_app").has_value());
    EXPECT_FALSE(t.shell.tray_visible);
    EXPECT_EQ(t.shell.count("hide_tray_popover"), 1u);
    ASSERT_TRUE(call("save_config", settings(server.base_url())).has_value());
    ASSERT_TRUE(call("enter_setup").has_value());
    EXPECT_FALSE(t.shell.tray_visible);
    ASSERT_TRUE(call("enter_main_app").has_value());
    EXPECT_TRUE(t.shell.tray_visible);
}

TEST_F(ConnectionTest, EnterSetupCentresTheMainWindowAfterwardsWithoutWaiting)
{
    // Without a main window only the icon is hidden.
    ASSERT_TRUE(call("enter_setup").has_value());
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(t.shell.calls(), (std::vector<std::string> { "set_tray_visible:false", "hide_tray_popover" }));

    auto& main = t.shell.add_window("main");
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(call("enter_setup").has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(main.calls(), std::vector<std::string> { "center" });
}

TEST(AvatarAddress, EveryOccurrenceIsRewritten)
{
    EXPECT_EQ(commands::larger_avatar_url("https://avatar.example/u/48/48.png?s=48&d=s=48"),
        "https://avatar.example/u/128/128.png?s=128&d=s=128");
    EXPECT_EQ(commands::larger_avatar_url("https://avatar.example/plain.png"), "https://avatar.example/plain.png");
    // "/48" first, then "s=48": "/48s=48" becomes "/128s=128".
    EXPECT_EQ(commands::larger_avatar_url("/48s=48"), "/128s=128");
    EXPECT_EQ(commands::larger_avatar_url("/480"), "/1280");
}

} // namespace
