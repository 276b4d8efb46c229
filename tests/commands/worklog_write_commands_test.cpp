// The worklog write commands through the dispatcher: what each leaves in the store and the queue,
// what it announces, and what it refuses.

#include "cache/issues.hpp"
#include "cache/settings.hpp"
#include "commands/worklog_commands.hpp"
#include "write_fixture.hpp"

using kolvex::Json;
using kolvex::testing::WriteFixture;
namespace cache = kolvex::cache;
namespace commands = kolvex::commands;

namespace {

constexpr std::int64_t START = 1'699'990'000'000;

class WorklogWriteTest : public WriteFixture {
protected:
    void SetUp() override
    {
        WriteFixture::SetUp();
        ASSERT_TRUE(cache::upsert_issue(db(), { .issue_key = "P-1", .issue_id = "10001", .summary = "One" }).has_value());
        ASSERT_TRUE(cache::upsert_issue(db(), { .issue_key = "P-2", .issue_id = "10002", .summary = "Two" }).has_value());
    }

    // A worklog Jira already holds, as a fetch stores it.
    void add_synced(std::string id, std::string issue_id, std::string key, std::int64_t start, std::optional<std::string> comment)
    {
        cache::WorklogUpsert row { id, issue_id, key, "acc-me", std::move(comment), start, 1800 };
        ASSERT_TRUE(cache::replace_synced_worklogs_for_issue(db(), issue_id, std::span(&row, 1), cache::Prune::No).has_value());
    }

    Json create(std::string issue_id, std::int64_t start, std::uint64_t seconds, Json comment = nullptr)
    {
        return ok("create_worklog",
            { { "issueId", issue_id }, { "startedAtMs", start }, { "durationSec", seconds }, { "comment", comment } });
    }

    std::vector<std::string> recent_keys()
    {
        std::vector<std::string> keys;
        auto tickets = cache::get_recent_tickets(db(), 10);
        EXPECT_TRUE(tickets.has_value());
        for (auto const& ticket : tickets.value_or(std::vector<cache::RecentTicket> {}))
            keys.push_back(ticket.issue_key);
        return keys;
    }
};

TEST_F(WorklogWriteTest, CreateStoresQueuesAnnouncesAndAnswersNull)
{
    t.app.account_id.set("acc-me");
    EXPECT_EQ(create("10001", START, 1500, "design"), Json(nullptr));
    EXPECT_EQ(create("55555", START + 1, 60), Json(nullptr)); // unknown to the cache: the id is the key

    auto first = worklog("tmp_1");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first,
        (cache::CachedWorklog { "tmp_1", "tmp_1", "10001", "P-1", "acc-me", START, 1500, "design", first->updated_at_ms, "pending_create" }));
    EXPECT_EQ(worklog("tmp_2")->issue_key, "55555");
    auto queued = queue();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[1].op, cache::OpKind::Create);
    EXPECT_EQ(queued[1].issue_key, "55555");
    EXPECT_EQ(queued[1].comment, std::nullopt);

    // Each write's own count, then the one of the flush it started.
    EXPECT_EQ(t.sink.names(),
        (std::vector<std::string> { "worklog-saved", "pending-writes-changed", "pending-writes-changed", "worklog-saved",
            "pending-writes-changed", "pending-writes-changed" }));
    EXPECT_EQ(t.sink.named("worklog-saved")[1].payload, Json(START + 1));
    EXPECT_EQ(t.sink.named("pending-writes-changed")[2].payload.dump(), R"({"count":2,"failed":0,"otherSites":0})");
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 2u);
    // Only an issue the cache holds can be listed as recently used.
    EXPECT_EQ(recent_keys(), std::vector<std::string> { "P-1" });
}

TEST_F(WorklogWriteTest, UpdateWithoutStartOrCommentKeepsTheStoredOnes)
{
    add_synced("900", "10001", "P-1", START, "kept");
    EXPECT_EQ(ok("update_worklog", { { "issueId", "10001" }, { "worklogId", "900" }, { "durationSec", 2400 } }), Json(nullptr));

    auto row = worklog("900");
    EXPECT_EQ(row->started_at_ms, START);
    EXPECT_EQ(row->duration_sec, 2400);
    EXPECT_EQ(row->comment, "kept");
    EXPECT_EQ(row->sync_state, "pending_update");
    auto queued = queue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].op, cache::OpKind::Update);
    EXPECT_EQ(queued[0].started_at_ms, std::nullopt); // Jira keeps its own start
    EXPECT_EQ(queued[0].comment, "kept");
    EXPECT_EQ(t.sink.named("worklog-saved").at(0).payload, Json(START));
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 0u);

    // A start and a comment given are taken; the edit folds into the queued row.
    ok("update_worklog",
        { { "issueId", "10001" }, { "worklogId", "900" }, { "durationSec", 600 }, { "startedAtMs", START + 5 }, { "comment", "" } });
    queued = queue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].started_at_ms, START + 5);
    EXPECT_EQ(queued[0].comment, "");
    EXPECT_EQ(t.sink.named("worklog-saved").at(1).payload, Json(START + 5));

    // An edit of a worklog still on its way folds into its create and keeps the create's comment.
    create("10002", START, 300, "c");
    ok("update_worklog", { { "issueId", "10002" }, { "worklogId", "tmp_1" }, { "durationSec", 900 } });
    queued = queue();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[1].op, cache::OpKind::Create);
    EXPECT_EQ(queued[1].duration_sec, 900);
    EXPECT_EQ(queued[1].comment, "c");
    EXPECT_EQ(queued[1].started_at_ms, START);
}

TEST_F(WorklogWriteTest, DeleteAnnouncesTheStartReadBeforeTheDelete)
{
    create("10001", START, 300);
    ok("delete_worklog", { { "issueId", "10001" }, { "worklogId", "tmp_1" } });
    EXPECT_FALSE(worklog("tmp_1")); // Jira never learns of it
    EXPECT_TRUE(queue().empty());

    add_synced("901", "10002", "P-2", START + 7, std::nullopt);
    ok("delete_worklog", { { "issueId", "10002" }, { "worklogId", "901" } });
    EXPECT_EQ(worklog("901")->sync_state, "pending_delete");
    ASSERT_EQ(queue().size(), 1u);
    EXPECT_EQ(queue()[0].op, cache::OpKind::Delete);

    ok("delete_worklog", { { "issueId", "10002" }, { "worklogId", "31337" } }); // no start stored
    auto saved = t.sink.named("worklog-saved");
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved[1].payload, Json(START));
    EXPECT_EQ(saved[2].payload, Json(START + 7));
    EXPECT_EQ(saved[3].payload, Json(0));
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 1u); // the create's only
}

TEST_F(WorklogWriteTest, MoveAnswersTheNewIdAndRecordsTheNewIssue)
{
    add_synced("902", "10001", "P-1", START, "moved");
    auto moved = ok("move_worklog",
        { { "oldIssueId", "10001" }, { "oldWorklogId", "902" }, { "oldIssueKey", "P-1" }, { "newIssueId", "10002" },
            { "startedAtMs", START }, { "durationSec", 1800 }, { "comment", "moved" } });
    EXPECT_EQ(moved.dump(), R"({"newId":"tmp_1","warning":null})");
    EXPECT_EQ(worklog("tmp_1")->issue_key, "P-2");
    EXPECT_EQ(worklog("902")->sync_state, "pending_delete");
    EXPECT_EQ(recent_keys(), std::vector<std::string> { "P-2" });
    EXPECT_EQ(t.sink.names(), (std::vector<std::string> { "worklog-saved", "pending-writes-changed", "pending-writes-changed" }));
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 1u);

    // A worklog Jira has not seen yet is re-pointed in place and keeps its id.
    auto again = ok("move_worklog",
        { { "oldIssueId", "10002" }, { "oldWorklogId", "tmp_1" }, { "oldIssueKey", "P-2" }, { "newIssueId", "4242" },
            { "startedAtMs", START }, { "durationSec", 1800 } });
    EXPECT_EQ(again.dump(), R"({"newId":"tmp_1","warning":null})");
    EXPECT_EQ(worklog("tmp_1")->issue_key, "4242");
}

TEST_F(WorklogWriteTest, AuthorComesFromMemoryThenSettingThenIsEmpty)
{
    create("10001", START, 60);
    EXPECT_EQ(worklog("tmp_1")->author_account_id, "");
    ASSERT_TRUE(cache::set_setting(db(), "account_id", "acc-stored").has_value());
    create("10001", START, 60);
    EXPECT_EQ(worklog("tmp_2")->author_account_id, "acc-stored");
    t.app.account_id.set("acc-live");
    create("10001", START, 60);
    EXPECT_EQ(worklog("tmp_3")->author_account_id, "acc-live");
    EXPECT_EQ(commands::current_account_id(t.app, db()), "acc-live");
}

TEST_F(WorklogWriteTest, BadInputIsRefusedWithNothingStoredOrAnnounced)
{
    add_synced("903", "10001", "P-1", START, std::nullopt);
    struct Case {
        char const* command;
        Json args;
        std::string text;
    };
    Json create_args = { { "issueId", "10001" }, { "startedAtMs", START }, { "durationSec", 60 } };
    auto with = [](Json args, char const* key, Json value) {
        args[key] = std::move(value);
        return args;
    };
    std::vector<Case> const cases {
        { "create_worklog", with(create_args, "durationSec", -60),
            "invalid args `durationSec` for command `create_worklog`: invalid value: negative integer, expected u64" },
        { "create_worklog", with(create_args, "durationSec", 0),
            "invalid args `durationSec` for command `create_worklog`: a worklog lasts at least one second" },
        { "create_worklog", with(create_args, "durationSec", 9223372036854775808ull),
            "invalid args `durationSec` for command `create_worklog`: the duration is too long to be stored" },
        { "create_worklog", with(create_args, "durationSec", 60.0),
            "invalid args `durationSec` for command `create_worklog`: invalid type: floating point, expected u64" },
        { "create_worklog", with(create_args, "issueId", ""),
            "invalid args `issueId` for command `create_worklog`: an id must not be empty" },
        { "create_worklog", with(create_args, "startedAtMs", 253402300800000),
            "invalid args `startedAtMs` for command `create_worklog`: the instant lies outside the years 0000 to 9999" },
        { "create_worklog", { { "issueId", "10001" }, { "durationSec", 60 } },
            "invalid args `startedAtMs` for command `create_worklog`: command create_worklog missing required key startedAtMs" },
        { "update_worklog", { { "issueId", "10001" }, { "worklogId", "903" }, { "durationSec", 0 } },
            "invalid args `durationSec` for command `update_worklog`: a worklog lasts at least one second" },
        { "update_worklog", { { "issueId", "10001" }, { "worklogId", "tmp_77" }, { "durationSec", 60 } }, "worklog not found" },
        { "update_worklog",
            { { "issueId", "10001" }, { "worklogId", "903" }, { "durationSec", 60 }, { "startedAtMs", -62167219200001 } },
            "invalid args `startedAtMs` for command `update_worklog`: the instant lies outside the years 0000 to 9999" },
        { "delete_worklog", { { "issueId", "10001" }, { "worklogId", " " } },
            "invalid args `worklogId` for command `delete_worklog`: an id must not be empty" },
        { "move_worklog",
            { { "oldIssueId", "10001" }, { "oldWorklogId", "903" }, { "oldIssueKey", "P-1" }, { "newIssueId", "10002" },
                { "startedAtMs", START }, { "durationSec", 0 } },
            "invalid args `durationSec` for command `move_worklog`: a worklog lasts at least one second" },
        { "move_worklog",
            { { "oldIssueId", "10001" }, { "oldWorklogId", "tmp_9" }, { "oldIssueKey", "P-1" }, { "newIssueId", "10002" },
                { "startedAtMs", START }, { "durationSec", 60 } },
            "worklog not found" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(error(c.command, c.args), c.text);
    }
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(worklog("903")->sync_state, "synced");
    EXPECT_FALSE(worklog("tmp_1"));
    EXPECT_TRUE(t.sink.events().empty());
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 0u);
}

TEST_F(WorklogWriteTest, StoreFailureReturnsItsTextAndAnnouncesNothing)
{
    break_table("pending_writes", "INSERT", "disk is full");
    auto text = error("create_worklog", { { "issueId", "10001" }, { "startedAtMs", START }, { "durationSec", 60 } });
    EXPECT_NE(text.find("disk is full"), std::string::npos) << text;
    EXPECT_FALSE(worklog("tmp_1"));
    EXPECT_TRUE(recent_keys().empty());
    EXPECT_TRUE(t.sink.events().empty());
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 0u);
    // The local id counter went back with the transaction.
    mend_table("pending_writes", "INSERT");
    create("10001", START, 60);
    EXPECT_TRUE(worklog("tmp_1"));
}

} // namespace
