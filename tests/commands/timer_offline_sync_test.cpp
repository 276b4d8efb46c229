// A timer stopped while Jira is out of reach: the run is queued at once, the flush finds Jira away
// and the application goes offline; when the site answers again the connectivity loop brings the
// application online and the run reaches Jira exactly once, under Jira's id.

#include "host/dispatcher.hpp"
#include "commands/timer_commands.hpp"
#include "cache/worklogs.hpp"
#include "fakes/jira/fake_jira.hpp"
#include "support/jira_site.hpp"
#include "support/temp_env.hpp"
#include "support/test_app.hpp"
#include "sync/connectivity.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

using kolvex::Json;
namespace cache = kolvex::cache;
namespace kt = kolvex::testing;

namespace {

kt::TestApp::Options short_timeouts()
{
    kt::TestApp::Options options;
    options.timings.jira_connect_timeout = std::chrono::milliseconds(1000);
    options.timings.jira_request_timeout = std::chrono::milliseconds(1500);
    return options;
}

Json ok(kolvex::host::Dispatcher& dispatcher, std::string_view name, Json args = Json::object())
{
    auto result = dispatcher.call(name, args);
    EXPECT_TRUE(result.has_value()) << name << ": " << (result.is_error() ? result.error() : "");
    return result.has_value() ? result.value() : Json();
}

TEST(TimerOfflineSyncTest, RunStoppedOfflineReachesJiraOnceWhenItIsBack)
{
    // Declared first, so the site outlives every task of the application that may still talk to it.
    kt::TempHome home;
    std::unique_ptr<kt::JiraSite> site;
    kt::TestApp t(short_timeouts());
    t.open_store();
    t.app.account_id.set(std::string(kt::JiraSite::my_account));
    kolvex::host::Dispatcher dispatcher(t.app);

    auto refused = kolvex::fake::refused_base_url();
    kt::connect_app(t.app, refused);

    auto started = t.clock.now() - 300'000;
    ok(dispatcher, "start_timer", { { "issueKey", "P-1" }, { "issueId", "10001" }, { "startedAtMs", started } });
    EXPECT_EQ(ok(dispatcher, "stop_timer").dump(), R"({"kind":"jira","worklogId":"tmp_1"})");
    EXPECT_EQ(ok(dispatcher, "get_pending_writes_summary").dump(), R"({"count":1,"failed":0,"otherSites":0})");

    // The flush the stop started finds nobody listening: offline, the run stays queued.
    ASSERT_TRUE(t.sink.wait_for([](auto const& events) {
        for (auto const& e : events) {
            if (e.name == "connectivity-changed" && e.payload["online"] == false)
                return true;
        }
        return false;
    }));
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(ok(dispatcher, "get_connectivity")["online"], Json(false));
    EXPECT_EQ(ok(dispatcher, "get_pending_writes_summary").dump(), R"({"count":1,"failed":0,"otherSites":0})");
    EXPECT_EQ(t.sink.count("worklog-reconciled"), 0u);

    // The site comes back on the same address; the loop's probe finds it.
    site = std::make_unique<kt::JiraSite>(kt::port_of(refused));
    kolvex::sync::spawn_probe_loop(t.app);
    ASSERT_TRUE(t.sink.wait_for_count("worklog-reconciled", 1));
    ASSERT_TRUE(t.wait_idle());

    auto posts = site->server.requests();
    std::erase_if(posts, [](auto const& r) { return r.method != "POST"; });
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].raw_path, "/rest/api/3/issue/10001/worklog");
    auto body = Json::parse(posts[0].body);
    EXPECT_EQ(body["timeSpentSeconds"], Json(300));

    auto reconciled = t.sink.named("worklog-reconciled");
    ASSERT_EQ(reconciled.size(), 1u);
    EXPECT_EQ(reconciled[0].payload["tempId"], Json("tmp_1"));
    auto jira_id = reconciled[0].payload["realId"].get<std::string>();
    EXPECT_FALSE(jira_id.starts_with("tmp_"));

    EXPECT_EQ(ok(dispatcher, "get_connectivity")["online"], Json(true));
    EXPECT_EQ(ok(dispatcher, "get_pending_writes_summary").dump(), R"({"count":0,"failed":0,"otherSites":0})");
    auto row = cache::get_worklog(*t.app.db, jira_id);
    ASSERT_TRUE(row.has_value() && row.value());
    EXPECT_EQ(row.value()->sync_state, "synced");
    EXPECT_EQ(row.value()->client_id, "tmp_1");
    EXPECT_EQ(row.value()->started_at_ms, started);
    EXPECT_EQ(row.value()->duration_sec, 300);
    EXPECT_FALSE(cache::get_worklog(*t.app.db, "tmp_1").value());
    EXPECT_EQ(t.sink.named("pending-writes-changed").back().payload.dump(), R"({"count":0,"failed":0,"otherSites":0})");
}

TEST(TimerOfflineSyncTest, ExitTimeStopIsNotHeldUpByAFlushWaitingForJira)
{
    // The exit request runs the stop routine on the main thread, which must not wait for anything:
    // here a flush is stuck on a Jira request that does not answer.
    kt::TempHome home;
    kt::JiraSite site;
    kt::TestApp t(short_timeouts());
    t.open_store();
    t.app.account_id.set(std::string(kt::JiraSite::my_account));
    kt::connect_app(t.app, site.base_url());
    kolvex::host::Dispatcher dispatcher(t.app);

    site.server.inject("POST", kolvex::fake::WORKLOGS_PATH, kolvex::fake::FakeResponse::stall());
    ok(dispatcher, "create_worklog", { { "issueId", "10002" }, { "startedAtMs", t.clock.now() - 7'200'000 }, { "durationSec", 600 } });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (site.server.in_flight() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(site.server.in_flight(), 1) << "the create's flush never reached Jira";

    ok(dispatcher, "start_timer", { { "issueKey", "P-1" }, { "issueId", "10001" }, { "startedAtMs", t.clock.now() - 120'000 } });
    auto stop = std::async(std::launch::async, [&] { return kolvex::commands::stop_timer_inner(t.app); });
    ASSERT_EQ(stop.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the stop waited for the flush";
    auto stopped = stop.get();
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(stopped.value().to_json().dump(), R"({"kind":"jira","worklogId":"tmp_2"})");
    EXPECT_EQ(ok(dispatcher, "get_pending_writes_summary").dump(), R"({"count":2,"failed":0,"otherSites":0})");
}

} // namespace
