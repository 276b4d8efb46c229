// Region, browser context, address opening and haptics commands through the dispatcher.

#include "host/dispatcher.hpp"
#include "cache/issues.hpp"
#include "commands/browser_commands.hpp"
#include "jira/config.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using kolvex::Json;
using kolvex::host::Dispatcher;
namespace cache = kolvex::cache;
namespace commands = kolvex::commands;
namespace jira = kolvex::jira;
using kolvex::VisibleTicket;
using kolvex::VisibleTicketList;
using kolvex::testing::TempHome;
using kolvex::testing::TestApp;

namespace {

class BrowserCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { t.open_store(); }

    Json ok(std::string_view name, Json args = Json::object())
    {
        auto result = dispatcher.call(name, args);
        EXPECT_TRUE(result.has_value()) << name << ": " << (result.is_error() ? result.error() : "");
        return result.has_value() ? result.value() : Json();
    }

    std::string refused(std::string_view name, Json args)
    {
        auto result = dispatcher.call(name, args);
        EXPECT_TRUE(result.is_error()) << name << " answered " << (result.has_value() ? result.value().dump() : "");
        return result.is_error() ? result.error() : std::string();
    }

    void report(std::vector<VisibleTicket> tickets, std::optional<std::string> active, std::int64_t at)
    {
        t.app.visible_tickets.set(VisibleTicketList { std::move(tickets), std::move(active), at });
    }

    TestApp t;
    Dispatcher dispatcher { t.app };
};

TEST_F(BrowserCommandsTest, RegionCodeComesFromTheShellsLocale)
{
    t.shell.locale = "de_CH.UTF-8";
    t.shell.country = "AT";
    EXPECT_EQ(ok("get_region_code"), Json("CH"));
    t.shell.locale = "en";
    EXPECT_EQ(ok("get_region_code"), Json("AT"));
    t.shell.locale = std::nullopt;
    t.shell.country = std::nullopt;
    EXPECT_EQ(ok("get_region_code"), Json(nullptr));
}

TEST_F(BrowserCommandsTest, NothingReportedYet)
{
    EXPECT_EQ(ok("get_extension_last_heartbeat"), Json(0));
    EXPECT_EQ(ok("get_browser_context").dump(), R"({"active":null,"others":[]})");
    EXPECT_EQ(ok("get_current_visible_ticket"), Json(nullptr));
}

TEST_F(BrowserCommandsTest, FreshnessEndsAfterExactlySixtySeconds)
{
    auto reported_at = t.clock.now();
    report({ { "PROJ-1", "101", "Login" } }, "PROJ-1", reported_at);
    struct Case {
        std::int64_t age_ms;
        bool fresh;
    };
    Case const cases[] = { { -5000, true }, { 0, true }, { 59'999, true }, { 60'000, true }, { 60'001, false }, { 3'600'000, false } };
    for (auto const& c : cases) {
        t.clock.set(reported_at + c.age_ms);
        auto context = ok("get_browser_context");
        auto first = ok("get_current_visible_ticket");
        if (c.fresh) {
            EXPECT_EQ(context.dump(), R"({"active":{"issueKey":"PROJ-1","issueId":"101","summary":"Login"},"others":[]})") << c.age_ms;
            EXPECT_EQ(first.dump(), R"({"issueKey":"PROJ-1","issueId":"101","summary":"Login"})") << c.age_ms;
        } else {
            EXPECT_EQ(context.dump(), R"({"active":null,"others":[]})") << c.age_ms;
            EXPECT_EQ(first, Json(nullptr)) << c.age_ms;
        }
        // The heartbeat is the time of the report, fresh or not.
        EXPECT_EQ(ok("get_extension_last_heartbeat"), Json(reported_at));
    }
}

TEST_F(BrowserCommandsTest, ContextCombinesTheReportWithTheIssueCache)
{
    cache::IssueUpsert cached { "PROJ-2", "202", "Cached summary", "indeterminate", 2, "a@x", "acc", "PROJ-0", "Parent",
        "Bug", 60, 120, 3600, 1800, "EPIC-1", "The epic" };
    ASSERT_TRUE(cache::upsert_issue(*t.app.db, cached).has_value());
    report({ { "PROJ-1", "101", "Login" }, { "PROJ-2", "2020", "Reported summary" }, { "PROJ-2", "2021", "Again" } },
        "PROJ-2", t.clock.now());

    // The ticket's own key, id and summary with the cache's other facts; the second ticket carrying
    // the active key goes to the others; an uncached ticket has only its three keys.
    EXPECT_EQ(ok("get_browser_context").dump(),
        R"({"active":{"issueKey":"PROJ-2","issueId":"2020","summary":"Reported summary","statusCategory":"indeterminate",)"
        R"("issueType":"Bug","timeSpent":60,"aggregateTimeSpent":120,"timeOriginalEstimate":3600,"timeEstimate":1800,)"
        R"("epicKey":"EPIC-1","epicSummary":"The epic"},)"
        R"("others":[{"issueKey":"PROJ-1","issueId":"101","summary":"Login"},)"
        R"({"issueKey":"PROJ-2","issueId":"2021","summary":"Again","statusCategory":"indeterminate",)"
        R"("issueType":"Bug","timeSpent":60,"aggregateTimeSpent":120,"timeOriginalEstimate":3600,"timeEstimate":1800,)"
        R"("epicKey":"EPIC-1","epicSummary":"The epic"}]})");

    // The first ticket, whatever the active key says, with its three keys only.
    EXPECT_EQ(ok("get_current_visible_ticket").dump(), R"({"issueKey":"PROJ-1","issueId":"101","summary":"Login"})");
}

TEST_F(BrowserCommandsTest, ActiveKeyNotAmongTheTicketsLeavesActiveNull)
{
    report({ { "PROJ-1", "101", "Login" }, { "PROJ-3", "303", "Logout" } }, "PROJ-9", t.clock.now());
    auto context = ok("get_browser_context");
    EXPECT_EQ(context["active"], Json(nullptr));
    EXPECT_EQ(context["others"].size(), 2u);
    report({ { "PROJ-1", "101", "Login" } }, std::nullopt, t.clock.now());
    EXPECT_EQ(ok("get_browser_context").dump(), R"({"active":null,"others":[{"issueKey":"PROJ-1","issueId":"101","summary":"Login"}]})");
}

TEST_F(BrowserCommandsTest, OpenUrlTable)
{
    struct Case {
        char const* url;
        bool opens;
    };
    Case const cases[] = {
        { "https://x", true },
        { "https://example.com/path?q=a@b#frag@x", true },
        { "https://auth.example.com/authorize?redirect_to=http%3A%2F%2F127.0.0.1%3A27420%2Fauth%2Fcallback", true },
        { "https://example.com:8443/", true },
        { "https://[2001:db8::1]:443/", true },
        { "http://localhost:5173/a", true },
        { "http://127.0.0.1:27420/", true },
        { "http://127.0.0.1:27420", true },
        { "http://localhost:1?x=1", true },
        // The prefixes are exact.
        { "http://localhost/", false },
        { "http://localhost", false },
        { "http://example.com/", false },
        { "HTTPS://x", false },
        { "Https://x", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://example.com/", false },
        { "", false },
        // The parsed form must agree with the prefix.
        { "http://localhost:@evil.example/", false },
        { "http://localhost:80@evil/", false },
        { "http://127.0.0.1:80@evil.example/", false },
        { "http://localhost:80:81@evil/", false },
        { "http://localhost:/", false },
        { "http://localhost:99999/", false },
        { "http://localhost:80x/", false },
        { "http://127.0.0.1:27420.evil.example/", false },
        { "https://user:secret@example.com/", false },
        { "https://@example.com/", false },
        { "https://", false },
        { "https:///path", false },
        { "https://example.com:port/", false },
        // No white space, control characters or backslashes.
        { "https://exa mple.com/", false },
        { "https://example.com/\n", false },
        { "https://example.com/a b", false },
        { "http://localhost:80\\@evil.example/", false },
        { "https://example.com\\@evil.example/", false },
    };
    for (auto const& c : cases) {
        auto result = dispatcher.call("open_url", { { "url", c.url } });
        if (c.opens) {
            EXPECT_TRUE(result.has_value()) << c.url << ": " << (result.is_error() ? result.error() : "");
            EXPECT_EQ(t.shell.count("open_external:" + std::string(c.url)), 1u) << c.url;
        } else {
            ASSERT_TRUE(result.is_error()) << c.url;
            EXPECT_EQ(result.error(), "only https URLs or local http URLs are allowed") << c.url;
        }
    }
    std::size_t opened = 0;
    for (auto const& call : t.shell.calls())
        opened += call.starts_with("open_external:");
    EXPECT_EQ(opened, 9u);
}

TEST_F(BrowserCommandsTest, OpenUrlReportsALauncherFailure)
{
    t.shell.open_failure = "No such file or directory";
    EXPECT_EQ(refused("open_url", { { "url", "https://example.com/" } }), "No such file or directory");
}

TEST_F(BrowserCommandsTest, OpenJiraIssueComposesThePageAddressUnderTheSameGuard)
{
    TempHome home;
    auto secrets = std::make_shared<jira::MemorySecretStore>();
    t.app.secrets = secrets;

    // No stored connection: the settings error.
    EXPECT_EQ(refused("open_jira_issue", { { "issueKey", "PROJ-1" } }).rfind("Config error: ", 0), 0u);

    ASSERT_TRUE(jira::JiraConfig::save(*secrets, "https://team.example.net///", "me@example.net", "token", std::nullopt,
        std::nullopt)
                    .has_value());
    EXPECT_EQ(ok("open_jira_issue", { { "issueKey", "PROJ-1" } }), Json(nullptr));
    EXPECT_EQ(t.shell.count("open_external:https://team.example.net/browse/PROJ-1"), 1u);
    EXPECT_EQ(ok("open_jira_issue", { { "issueKey", "ab_9-x" } }), Json(nullptr));
    EXPECT_EQ(t.shell.count("open_external:https://team.example.net/browse/ab_9-x"), 1u);

    for (char const* bad : { "PROJ 1", "PROJ/1", "../x", "PROJ-1?x", "PRÖJ-1" })
        EXPECT_EQ(refused("open_jira_issue", { { "issueKey", bad } }), "invalid issue key") << bad;

    // A site address from elsewhere (the hosted copy) that open_url would not open is not opened.
    for (char const* site : { "file:///home/me", "http://team.example.net", "https://user@team.example.net", "smb://host/share" }) {
        ASSERT_TRUE(jira::JiraConfig::save(*secrets, site, "me@example.net", "token", std::nullopt, std::nullopt).has_value());
        EXPECT_EQ(refused("open_jira_issue", { { "issueKey", "PROJ-1" } }), "only https URLs or local http URLs are allowed") << site;
    }
    // The fakes' loopback site opens.
    ASSERT_TRUE(jira::JiraConfig::save(*secrets, "http://127.0.0.1:8080/", "me@example.net", "token", std::nullopt, std::nullopt).has_value());
    EXPECT_EQ(ok("open_jira_issue", { { "issueKey", "PROJ-1" } }), Json(nullptr));
    EXPECT_EQ(t.shell.count("open_external:http://127.0.0.1:8080/browse/PROJ-1"), 1u);
}

TEST_F(BrowserCommandsTest, HapticFeedbackMapsThePattern)
{
    for (char const* pattern : { "alignment", "levelChange", "Alignment", "generic", "" })
        EXPECT_EQ(ok("haptic_feedback", { { "pattern", pattern } }), Json(nullptr));
    EXPECT_EQ(t.shell.calls(),
        (std::vector<std::string> { "haptic:alignment", "haptic:levelChange", "haptic:generic", "haptic:generic", "haptic:generic" }));
    EXPECT_EQ(refused("haptic_feedback", Json::object()),
        "invalid args `pattern` for command `haptic_feedback`: command haptic_feedback missing required key pattern");
}

} // namespace
