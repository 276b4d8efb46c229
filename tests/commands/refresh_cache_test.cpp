// The bulk issue refresh through the dispatcher against the fake Jira: paging, the progress
// channel, the stored rows, the status and its settings, failures, and refreshes side by side.

#include "host/dispatcher.hpp"
#include "host/startup.hpp"
#include "cache/issues.hpp"
#include "cache/settings.hpp"
#include "commands/refresh_cache.hpp"
#include "fakes/jira/fake_jira.hpp"
#include "jira/config.hpp"
#include "support/jira_site.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

using namespace std::chrono_literals;
using kolvex::Json;
using kolvex::commands::CallContext;
using kolvex::commands::CmdResult;
using kolvex::host::Dispatcher;
namespace cache = kolvex::cache;
namespace fake = kolvex::fake;

namespace {

// Issue number i of a generated site: newest first by number, with every field the refresh reads.
Json issue_json(int i)
{
    // The index is i % 6, so G-4 is "Lowest" and G-5 is "Blocker". The names mix letter cases, and
    // "Blocker" is there as one the refresh does not know; it is stored with rank 5, after the 4
    // of "Lowest".
    static char const* const priorities[] = { "Highest", "HIGH", "medium", "Low", "Lowest", "Blocker" };
    // The stored-row test derives its numbers from these formulas: for i = 4 the account is acc-1
    // (4 % 3), the time spent is 4 * 60 = 240, and the null estimate must end up as NULL. Changing
    // a formula means changing that test.
    Json fields = { { "summary", "Generated issue " + std::to_string(i) },
        { "status", { { "statusCategory", { { "key", i % 2 ? "new" : "indeterminate" } } } } },
        { "priority", { { "name", priorities[i % 6] } } },
        { "assignee", { { "accountId", "acc-" + std::to_string(i % 3) }, { "emailAddress", "user@example.com" } } },
        { "issuetype", { { "name", "Story" } } }, { "timespent", i * 60 }, { "timeestimate", nullptr },
        { "customfield_10014", "LINK-" + std::to_string(i) } };
    // An issue whose number divides by four has two candidates for its epic, this parent and the
    // link in customfield_10014. G-4 offers EP-4 and LINK-4, while G-5 has just LINK-5, so both
    // ways to an epic are covered.
    if (i % 4 == 0)
        fields["parent"] = { { "key", "EP-" + std::to_string(i) },
            { "fields", { { "summary", "Epic " + std::to_string(i) }, { "issuetype", { { "name", "Epic" } } } } } };
    return Json { { "id", std::to_string(100000 + i) }, { "key", "G-" + std::to_string(i) }, { "fields", fields } };
}

// Builds the body of one search answer with issues first to first + count - 1. A count of 0 gives
// an empty list. Without a token the nextPageToken member is left out, not set to null, and that
// is how a last page looks to the refresh.
std::string page_text(int first, int count, std::optional<std::string> token)
{
    Json page = { { "issues", Json::array() } };
    for (int i = first; i < first + count; ++i)
        page["issues"].push_back(issue_json(i));
    if (token)
        page["nextPageToken"] = *token;
    return page.dump();
}

// The messages of one call's progress channel, and its reply.
class RefreshCall {
public:
    // The flag is what the channel callback answers for each message; false plays a receiver that
    // has gone away.
    explicit RefreshCall(bool channel_alive = true)
        : m_alive(channel_alive)
    {
    }

    // The callback captures this object, so a RefreshCall has to stay alive until its refresh has
    // ended; the tests take the reply before it leaves scope. The lock is needed because messages
    // can arrive while the test thread goes on, as with the slow refreshes below.
    CallContext context()
    {
        return CallContext { [this](std::uint64_t id, Json const& message) {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(message.dump());
            m_ids.push_back(id);
            // The message is recorded before the answer is given, so the attempts on a dead
            // channel can still be counted.
            return m_alive;
        } };
    }

    // Returns without waiting for the refresh, which lets a test run two of them side by side. The
    // promise is held by a shared pointer because the reply callback outlives this function, and a
    // promise cannot be copied along with the callback. ASSERT_TRUE needs a function returning
    // void, so the result is fetched through reply().
    void start(Dispatcher& dispatcher, Json args)
    {
        auto reply = std::make_shared<std::promise<CmdResult>>();
        m_reply = reply->get_future();
        ASSERT_TRUE(dispatcher.dispatch("refresh_cache", args, context(), [reply](kolvex::commands::CmdAnswer result) { reply->set_value(kolvex::to_json_result(std::move(result))); }));
    }

    // Call it once per start(): get() empties the future, and a second wait on it would be
    // invalid. A reply that takes longer than ten seconds is recorded as a test failure.
    CmdResult reply()
    {
        EXPECT_EQ(m_reply.wait_for(10s), std::future_status::ready);
        return m_reply.get();
    }

    // Hands out a copy made under the lock, so the caller can compare it while a refresh may still
    // be adding messages.
    std::vector<std::string> messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    std::vector<std::uint64_t> ids() const
    {
        std::lock_guard lock(m_mutex);
        return m_ids;
    }

private:
    bool m_alive;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
    std::vector<std::uint64_t> m_ids;
    std::future<CmdResult> m_reply;
};

// The number after the colon is the id the channel callback receives, so the default shows up as 7
// in ids(). Without a limit the issueLimit key is absent from the arguments; a limit of 0 is
// passed on as a real value.
Json refresh_args(std::optional<std::uint32_t> limit = std::nullopt, std::string channel = "__CHANNEL__:7")
{
    Json args = { { "onEvent", channel } };
    if (limit)
        args["issueLimit"] = *limit;
    return args;
}

class RefreshTest : public ::testing::Test {
protected:
    void SetUp() override { t.open_store(); }

    void connect(std::string const& base_url) { kolvex::testing::connect_app(t.app, base_url); }

    // The blocking form: starts the command and waits for its reply, so the rows, settings and
    // status can be checked right after it.
    CmdResult refresh(RefreshCall& call, Json args)
    {
        call.start(dispatcher, std::move(args));
        return call.reply();
    }

    std::uint32_t issue_count() { return cache::get_issue_count(*t.app.db).value(); }
    std::optional<std::string> setting(std::string_view key) { return cache::get_setting(*t.app.db, key).value(); }
    std::string status_json() { return dispatcher.call("get_sync_status").value().dump(); }
    // Counts the error reports among the recorded shell calls; each comparison adds 0 or 1.
    std::size_t reports() const
    {
        std::size_t n = 0;
        for (auto const& call : t.shell.calls())
            n += call.starts_with("report_error:");
        return n;
    }

    // Members are built in this order and destroyed in reverse. The dispatcher is given t.app, so
    // it must come after t and go before it.
    kolvex::testing::TempHome home;
    kolvex::testing::TestApp t;
    Dispatcher dispatcher { t.app };
};

class ModelRefreshTest : public RefreshTest {
protected:
    // Makes the site hold `total` issues: generated ones, newest first, and the site's three own,
    // which are older than all of them.
    void seed(int total)
    {
        // Only total - 3 issues are added, because the site's own three make up the rest:
        // seed(150) creates G-0 to G-146. The update time falls by one millisecond per issue, so
        // G-0 is the newest and the walk meets the generated issues in number order. The total
        // must be at least 3.
        for (int i = 0; i < total - 3; ++i) {
            auto issue = issue_json(i);
            site.model.add_issue({ .id = issue["id"].get<std::string>(), .key = issue["key"].get<std::string>(), .fields = issue["fields"], .updated_ms = 1'000'000 - i });
        }
        connect(site.base_url());
    }

    // Picks the search requests out of everything the server received, in the order recorded, so
    // bodies[0] belongs to the first page.
    std::vector<Json> search_bodies() const
    {
        std::vector<Json> bodies;
        for (auto const& request : site.server.requests())
            if (request.raw_path == fake::SEARCH_PATH)
                bodies.push_back(Json::parse(request.body));
        return bodies;
    }

    kolvex::testing::JiraSite site;
};

TEST_F(ModelRefreshTest, OneHundredFiftyIssuesInTwoPagesOfOneHundred)
{
    seed(150);
    RefreshCall call;
    auto result = refresh(call, refresh_args());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result.value().is_null());

    // The synced number is a running total, not the page's size: 100 after the first page, then
    // 100 + 50 = 150. Just the last message has done set.
    EXPECT_EQ(call.messages(), (std::vector<std::string> { R"({"synced":100,"done":false,"error":null})", R"({"synced":150,"done":true,"error":null})" }));
    EXPECT_EQ(call.ids(), (std::vector<std::uint64_t> { 7, 7 }));
    auto bodies = search_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    // The sort order matters as much as the filter: with a limit, the walk keeps the most recently
    // updated issues because they come first.
    EXPECT_EQ(bodies[0]["jql"], R"(NOT (statusCategory = "Done" AND updated < "-14d") ORDER BY updated DESC)");
    EXPECT_EQ(bodies[0]["maxResults"], 100);
    EXPECT_FALSE(bodies[0].contains("nextPageToken"));
    EXPECT_TRUE(bodies[1]["nextPageToken"].is_string());

    EXPECT_EQ(issue_count(), 150u);
    // The time is read after the refresh and still has to equal the stored one, so this relies on
    // a test clock that does not advance by itself.
    auto const now = t.clock.now();
    EXPECT_EQ(setting("last_synced_at"), std::to_string(now));
    EXPECT_EQ(setting("last_cached_count"), "150");
    EXPECT_EQ(status_json(), R"({"isSyncing":false,"lastSyncedAt":)" + std::to_string(now) + R"(,"cachedCount":150,"error":null})");
    EXPECT_EQ(reports(), 0u);
}

TEST_F(ModelRefreshTest, StoredRowsCarryRankAssigneeParentAndEpic)
{
    // Eleven issues are eight generated ones, G-0 to G-7, and the site's three. That is just
    // enough to include both G-4 and G-5.
    seed(11);
    RefreshCall call;
    ASSERT_TRUE(refresh(call, refresh_args()).has_value());
    auto guard = t.app.db->lock();
    // The ordering makes the steps below predictable: the first lands on G-4, the second on G-5.
    auto rows = guard.query("SELECT issue_key, priority_order, assignee_account_id, assignee_email, parent_key, parent_summary, "
                            "epic_key, epic_summary, time_spent, time_estimate, status_category FROM issues "
                            "WHERE issue_key IN ('G-4', 'G-5') ORDER BY issue_key")
                    .release_value();
    ASSERT_TRUE(rows.step().value());
    EXPECT_EQ(rows.text(0).value(), "G-4");
    EXPECT_EQ(rows.int64(1).value(), 4) << "Lowest";
    EXPECT_EQ(rows.text(2).value(), "acc-1");
    EXPECT_EQ(rows.text(3).value(), "user@example.com");
    EXPECT_EQ(rows.text(4).value(), "EP-4");
    EXPECT_EQ(rows.text(5).value(), "Epic 4");
    EXPECT_EQ(rows.text(6).value(), "EP-4") << "an epic parent wins over the Epic Link";
    EXPECT_EQ(rows.text(7).value(), "Epic 4");
    EXPECT_EQ(rows.int64(8).value(), 240);
    EXPECT_TRUE(rows.is_null(9));
    EXPECT_EQ(rows.text(10).value(), "indeterminate");
    ASSERT_TRUE(rows.step().value());
    EXPECT_EQ(rows.text(0).value(), "G-5");
    EXPECT_EQ(rows.int64(1).value(), 5) << "Blocker is no known priority";
    EXPECT_TRUE(rows.is_null(4));
    EXPECT_EQ(rows.text(6).value(), "LINK-5");
    // The link field holds a key and no title, so the epic summary stays NULL although the epic
    // key is set.
    EXPECT_TRUE(rows.is_null(7));
}

// The second page brings the total to 200, past the limit of 150, so just its first 50 issues may
// be stored. These are G-0 to G-149 over both pages, which makes G-150 the first one left out.
TEST_F(ModelRefreshTest, IssueLimitEndsTheWalkMidPage)
{
    seed(250);
    RefreshCall call;
    ASSERT_TRUE(refresh(call, refresh_args(150)).has_value());
    EXPECT_EQ(call.messages(), (std::vector<std::string> { R"({"synced":100,"done":false,"error":null})", R"({"synced":150,"done":true,"error":null})" }));
    EXPECT_EQ(search_bodies().size(), 2u) << "no third page";
    EXPECT_EQ(issue_count(), 150u) << "the rest of the second page is not stored";
    EXPECT_FALSE(cache::get_issue_by_key(*t.app.db, "G-150").value().has_value());
    EXPECT_EQ(setting("last_cached_count"), "150");
}

// The counterpart of the limited walk on the same 250 issues: pages of 100, 100 and 50, with one
// message for each.
TEST_F(ModelRefreshTest, WithoutLimitEveryPageIsWalked)
{
    seed(250);
    RefreshCall call;
    ASSERT_TRUE(refresh(call, refresh_args()).has_value());
    EXPECT_EQ(call.messages(),
        (std::vector<std::string> { R"({"synced":100,"done":false,"error":null})", R"({"synced":200,"done":false,"error":null})",
            R"({"synced":250,"done":true,"error":null})" }));
    EXPECT_EQ(issue_count(), 250u);
}

// Zero is a limit of its own and does not mean "no limit". The one page fetched is dropped, yet
// the refresh counts as a success, so the time and a count of 0 are saved.
TEST_F(ModelRefreshTest, LimitZeroFetchesOnePageAndStoresNothing)
{
    seed(30);
    RefreshCall call;
    ASSERT_TRUE(refresh(call, refresh_args(0)).has_value());
    EXPECT_EQ(call.messages(), std::vector<std::string> { R"({"synced":0,"done":true,"error":null})" });
    EXPECT_EQ(search_bodies().size(), 1u);
    EXPECT_EQ(issue_count(), 0u);
    EXPECT_EQ(setting("last_cached_count"), "0");
    EXPECT_EQ(setting("last_synced_at"), std::to_string(t.clock.now()));
}

// With 120 issues there are two pages. The second message shows that the walk went on after the
// channel had answered false to the first.
TEST_F(ModelRefreshTest, AGoneChannelDoesNotStopTheRefresh)
{
    seed(120);
    RefreshCall call(false);
    ASSERT_TRUE(refresh(call, refresh_args()).has_value());
    EXPECT_EQ(call.messages().size(), 2u);
    EXPECT_EQ(issue_count(), 120u);
}

// A site whose search answers come from the test, one handler per request in order.
class ScriptedRefreshTest : public RefreshTest {
protected:
    // The base version runs first to open the store. The route is in place before the app is
    // pointed at the server, so no search can meet an unprepared site.
    void SetUp() override
    {
        RefreshTest::SetUp();
        server.route("POST", fake::SEARCH_PATH, [this](fake::FakeRequest const&, std::smatch const&) {
            std::function<fake::FakeResponse()> next;
            {
                std::lock_guard lock(m_mutex);
                // A request beyond the script gets a 500, so a refresh that asks for one page too
                // many fails its test instead of passing unnoticed.
                if (m_served >= m_pages.size())
                    return fake::FakeResponse::text(500, "no page scripted");
                next = m_pages[m_served++];
            }
            // The handler runs after the lock is released. A scripted page may block on a gate,
            // and holding the mutex meanwhile would also stall the request of a second refresh.
            return next();
        });
        connect(server.base_url());
    }

    // Pages are appended and the served count is never reset, so a test can script more after a
    // refresh and the next request goes on from there.
    void script(std::function<fake::FakeResponse()> page)
    {
        std::lock_guard lock(m_mutex);
        m_pages.push_back(std::move(page));
    }
    static std::function<fake::FakeResponse()> page(int first, int count, std::optional<std::string> token)
    {
        return [=] { return fake::FakeResponse::text(200, page_text(first, count, token), "application/json"); };
    }

    fake::FakeJira server;
    std::mutex m_mutex;
    std::vector<std::function<fake::FakeResponse()>> m_pages;
    std::size_t m_served { 0 };
};

// An empty page ends the walk even though it carries a token; following "still-more" would cause a
// third request. The final message repeats the total of 100.
TEST_F(ScriptedRefreshTest, APageWithATokenButNoIssuesEndsAsASuccess)
{
    script(page(0, 100, "more"));
    script(page(0, 0, "still-more"));
    RefreshCall call;
    ASSERT_TRUE(refresh(call, refresh_args()).has_value());
    EXPECT_EQ(call.messages(), (std::vector<std::string> { R"({"synced":100,"done":false,"error":null})", R"({"synced":100,"done":true,"error":null})" }));
    EXPECT_EQ(server.request_count(), 2u);
    EXPECT_EQ(setting("last_cached_count"), "100");
}

TEST_F(ScriptedRefreshTest, AFailingSecondPageIsReportedOnceAndKeepsTheEarlierRows)
{
    // The cache already holds rows the walk does not reach, and the last good refresh's values.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(cache::upsert_issue(*t.app.db, { .issue_key = "OLD-" + std::to_string(i), .issue_id = "9", .summary = "old" }).has_value());
    ASSERT_TRUE(cache::set_setting(*t.app.db, "last_synced_at", "1600000000000").has_value());
    ASSERT_TRUE(cache::set_setting(*t.app.db, "last_cached_count", "42").has_value());
    // Loads the two settings just written into the status. Without this step the status would not
    // know the earlier time expected after the failure.
    kolvex::host::restore_state(t.app);

    script(page(0, 100, "next"));
    script([] { return fake::FakeResponse::text(500, "{\"errorMessages\":[\"boom\"]}", "application/json"); });
    RefreshCall call;
    auto result = refresh(call, refresh_args());

    std::string const text = R"(API error (500): {"errorMessages":["boom"]})";
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error(), text);
    // The closing message keeps the total reached before the failure. The error text contains
    // quotes itself, so Json(text).dump() supplies its escaped form.
    EXPECT_EQ(call.messages(), (std::vector<std::string> { R"({"synced":100,"done":false,"error":null})", R"({"synced":100,"done":true,"error":)" + Json(text).dump() + "}" }));
    EXPECT_EQ(t.shell.calls(), std::vector<std::string> { "report_error:refresh_cache failed: " + text });
    // The 5 old rows plus the 100 of the first page. The status shows the same 105, the rows
    // really held, while the saved setting stays at 42.
    EXPECT_EQ(issue_count(), 105u);
    EXPECT_EQ(status_json(),
        R"({"isSyncing":false,"lastSyncedAt":1600000000000,"cachedCount":105,"error":)" + Json(text).dump() + "}");
    EXPECT_EQ(setting("last_synced_at"), "1600000000000") << "settings are left as they were";
    EXPECT_EQ(setting("last_cached_count"), "42");

    // The next good refresh clears the error.
    script(page(0, 3, std::nullopt));
    RefreshCall again;
    ASSERT_TRUE(refresh(again, refresh_args()).has_value());
    // The count is now 3, what this walk brought in, and no longer the table's total as after the
    // failure.
    EXPECT_EQ(status_json(), R"({"isSyncing":false,"lastSyncedAt":)" + std::to_string(t.clock.now()) + R"(,"cachedCount":3,"error":null})");
}

TEST_F(ScriptedRefreshTest, WithoutSettingsOneFinalMessageAndNoReport)
{
    // Undoes the connection made in SetUp. The refresh must then fail before it reaches the
    // network, which the request count of 0 confirms.
    ASSERT_TRUE(kolvex::jira::JiraConfig::remove(*t.app.secrets).has_value());
    RefreshCall call;
    auto result = refresh(call, refresh_args());
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().rfind("Config error: ", 0), 0u) << result.error();
    EXPECT_EQ(call.messages(), std::vector<std::string> { R"({"synced":0,"done":true,"error":)" + Json(result.error()).dump() + "}" });
    EXPECT_EQ(status_json(), R"({"isSyncing":false,"lastSyncedAt":null,"cachedCount":0,"error":)" + Json(result.error()).dump() + "}");
    EXPECT_EQ(reports(), 0u);
    EXPECT_EQ(server.request_count(), 0u);
}

// A refused call sends no progress message, not even a final one with the error, unlike a refresh
// that fails after it has begun.
TEST_F(ScriptedRefreshTest, BadArgumentsAreRefusedBeforeTheStatusChanges)
{
    for (auto const& [args, text] : std::initializer_list<std::pair<Json, std::string>> {
             { Json::object(), "invalid args `onEvent` for command `refresh_cache`: command refresh_cache missing required key onEvent" },
             { refresh_args(std::nullopt, "channel-7"),
                 "invalid args `onEvent` for command `refresh_cache`: invalid channel value `channel-7`, expected a string in the `__CHANNEL__:ID` format" },
             { { { "onEvent", "__CHANNEL__:1" }, { "issueLimit", -3 } },
                 "invalid args `issueLimit` for command `refresh_cache`: invalid value: negative integer, expected u32" },
         }) {
        RefreshCall call;
        auto result = refresh(call, args);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error(), text);
        EXPECT_TRUE(call.messages().empty());
    }
    EXPECT_EQ(status_json(), R"({"isSyncing":false,"lastSyncedAt":null,"cachedCount":0,"error":null})");
}

// Nothing refuses a second refresh while one runs; the status must still say "syncing" until the
// last of them has ended, not as soon as the first one does.
TEST_F(ScriptedRefreshTest, TwoRefreshesAtOnceShowSyncingUntilBothEnd)
{
    std::promise<void> release;
    // A shared future can be copied, which the std::function holding the handler requires. The
    // handler's wait is limited to ten seconds so that a failed assertion cannot leave the server
    // blocked for good.
    auto gate = release.get_future().share();
    script([gate, this] {
        gate.wait_for(10s);
        return page(0, 2, std::nullopt)();
    });
    script(page(10, 3, std::nullopt));

    RefreshCall slow;
    slow.start(dispatcher, refresh_args(std::nullopt, "__CHANNEL__:1"));
    // Pages go out in order of arrival, so the fast refresh may start only once the slow one's
    // request has been seen; otherwise it could draw the gated page.
    ASSERT_TRUE(kolvex::testing::eventually([&] { return server.request_count() >= 1; }));
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_NE(status_json().find(R"("isSyncing":true)"), std::string::npos);

    RefreshCall fast;
    fast.start(dispatcher, refresh_args(std::nullopt, "__CHANNEL__:2"));
    ASSERT_TRUE(fast.reply().has_value());
    EXPECT_EQ(fast.messages(), std::vector<std::string> { R"({"synced":3,"done":true,"error":null})" });
    EXPECT_EQ(status_json(),
        R"({"isSyncing":true,"lastSyncedAt":)" + std::to_string(t.clock.now()) + R"(,"cachedCount":3,"error":null})")
        << "the slow refresh still runs";

    release.set_value();
    ASSERT_TRUE(slow.reply().has_value());
    EXPECT_EQ(slow.messages(), std::vector<std::string> { R"({"synced":2,"done":true,"error":null})" });
    // The refresh that ends last sets the count: 2 from the slow walk replaces the 3 of the fast
    // one, although their issues differ.
    EXPECT_EQ(status_json(),
        R"({"isSyncing":false,"lastSyncedAt":)" + std::to_string(t.clock.now()) + R"(,"cachedCount":2,"error":null})");
}

// Forgetting the connection clears the status while a refresh may still run; a refresh started
// after it must not make the status forget the one still running.
TEST_F(ScriptedRefreshTest, ForgettingTheConnectionKeepsCountingARefreshStillRunning)
{
    std::promise<void> release;
    auto gate = release.get_future().share();
    script([gate] {
        gate.wait_for(10s);
        return page(0, 2, std::nullopt)();
    });

    RefreshCall slow;
    slow.start(dispatcher, refresh_args(std::nullopt, "__CHANNEL__:1"));
    ASSERT_TRUE(kolvex::testing::eventually([&] { return server.request_count() >= 1; }));
    ASSERT_EQ(server.request_count(), 1u);

    ASSERT_TRUE(dispatcher.call("forget_config").has_value());
    EXPECT_EQ(status_json(), R"({"isSyncing":false,"lastSyncedAt":null,"cachedCount":0,"error":null})");

    // This refresh fails at once, as the connection is gone. Its end must not be taken for the end
    // of them all, so the status goes back to syncing although forgetting had just cleared it.
    RefreshCall no_connection;
    ASSERT_TRUE(refresh(no_connection, refresh_args(std::nullopt, "__CHANNEL__:2")).is_error());
    EXPECT_NE(status_json().find(R"("isSyncing":true)"), std::string::npos) << "the slow refresh still runs";

    release.set_value();
    ASSERT_TRUE(slow.reply().has_value());
    EXPECT_NE(status_json().find(R"("isSyncing":false)"), std::string::npos);
}

} // namespace
