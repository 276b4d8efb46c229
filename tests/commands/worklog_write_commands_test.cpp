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

// Each test seeds a fresh store, sends commands by name with JSON arguments, and then compares the
// worklog rows, the write queue, the recorded events and the tray rebuild count with exact values.
// With no Jira connection a queued write stays in the queue after its flush has ended, so the
// tests can still inspect it. The two issues seeded in SetUp decide whether a write stores a real
// key or falls back to the id. Local ids count up from tmp_1 in each test, so the order of creates
// and moves fixes the ids that later lines read.
constexpr std::int64_t START = 1'699'990'000'000;

// Maps 10001 to P-1 and 10002 to P-2 for every test. An id outside these two stands for an issue
// the cache does not hold.
class WorklogWriteTest : public WriteFixture {
protected:
    void SetUp() override
    {
        // Must come first: it opens the store that db() dereferences.
        WriteFixture::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // half-seeded cache.
        ASSERT_TRUE(cache::upsert_issue(db(), { .issue_key = "P-1", .issue_id = "10001", .summary = "One" }).has_value());
        ASSERT_TRUE(cache::upsert_issue(db(), { .issue_key = "P-2", .issue_id = "10002", .summary = "Two" }).has_value());
    }

    // A worklog Jira already holds, as a fetch stores it.
    void add_synced(std::string id, std::string issue_id, std::string key, std::int64_t start, std::optional<std::string> comment)
    {
        // issue_id is copied, not moved, because the next call still needs it. The author and the
        // 1800 seconds are the same for every seeded row.
        cache::WorklogUpsert row { id, issue_id, key, "acc-me", std::move(comment), start, 1800 };
        // The span views the one local row, which has to outlive the call. ASSERT_TRUE returns
        // from this helper only, so after a failed seed the calling test still runs on.
        ASSERT_TRUE(cache::replace_synced_worklogs_for_issue(db(), issue_id, std::span(&row, 1), cache::Prune::No).has_value());
    }

    // The comment key is sent even when the caller gives none, so the default exercises an
    // explicit JSON null, not a missing key.
    Json create(std::string issue_id, std::int64_t start, std::uint64_t seconds, Json comment = nullptr)
    {
        return ok("create_worklog",
            { { "issueId", issue_id }, { "startedAtMs", start }, { "durationSec", seconds }, { "comment", comment } });
    }

    std::vector<std::string> recent_keys()
    {
        // A failed read is reported as a test failure and then yields an empty list, so a check
        // for an empty list cannot hide it.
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
    // Set before the first create, since the author is taken when the row is written.
    t.app.account_id.set("acc-me");
    EXPECT_EQ(create("10001", START, 1500, "design"), Json(nullptr));
    // The start one millisecond later lets the event check below tell this create from the first.
    EXPECT_EQ(create("55555", START + 1, 60), Json(nullptr)); // unknown to the cache: the id is the key

    auto first = worklog("tmp_1");
    ASSERT_TRUE(first);
    // Compares the whole row at once. The update time comes from the clock, so the row's own value
    // is passed back in and only the other fields are really checked. Both id fields hold the
    // local id while Jira has not assigned one.
    EXPECT_EQ(*first,
        (cache::CachedWorklog { "tmp_1", "tmp_1", "10001", "P-1", "acc-me", START, 1500, "design", first->updated_at_ms, "pending_create" }));
    EXPECT_EQ(worklog("tmp_2")->issue_key, "55555");
    auto queued = queue();
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[1].op, cache::OpKind::Create);
    EXPECT_EQ(queued[1].issue_key, "55555");
    // The JSON null sent by create() ends up as no comment, not as an empty string.
    EXPECT_EQ(queued[1].comment, std::nullopt);

    // Each write's own count, then the one of the flush it started.
    EXPECT_EQ(t.sink.names(),
        (std::vector<std::string> { "worklog-saved", "pending-writes-changed", "pending-writes-changed", "worklog-saved",
            "pending-writes-changed", "pending-writes-changed" }));
    EXPECT_EQ(t.sink.named("worklog-saved")[1].payload, Json(START + 1));
    // Index 2 is the first count of the second create, as indexes 0 and 1 belong to the first. It
    // reads 2 because the first entry is still waiting.
    EXPECT_EQ(t.sink.named("pending-writes-changed")[2].payload.dump(), R"({"count":2,"failed":0,"otherSites":0})");
    // One rebuild for each create.
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 2u);
    // Only an issue the cache holds can be listed as recently used.
    EXPECT_EQ(recent_keys(), std::vector<std::string> { "P-1" });
}

TEST_F(WorklogWriteTest, UpdateWithoutStartOrCommentKeepsTheStoredOnes)
{
    add_synced("900", "10001", "P-1", START, "kept");
    // startedAtMs and durationSec differ in duty: the start may be left out here, as may the
    // comment, while the duration is given.
    EXPECT_EQ(ok("update_worklog", { { "issueId", "10001" }, { "worklogId", "900" }, { "durationSec", 2400 } }), Json(nullptr));

    auto row = worklog("900");
    EXPECT_EQ(row->started_at_ms, START);
    EXPECT_EQ(row->duration_sec, 2400);
    EXPECT_EQ(row->comment, "kept");
    // The stored row shows the edit at once, and this state marks it as not yet on Jira.
    EXPECT_EQ(row->sync_state, "pending_update");
    auto queued = queue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].op, cache::OpKind::Update);
    EXPECT_EQ(queued[0].started_at_ms, std::nullopt); // Jira keeps its own start
    EXPECT_EQ(queued[0].comment, "kept");
    // The arguments held no start, so the announced one must come from the stored row.
    EXPECT_EQ(t.sink.named("worklog-saved").at(0).payload, Json(START));
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 0u);

    // A start and a comment given are taken; the edit folds into the queued row.
    ok("update_worklog",
        { { "issueId", "10001" }, { "worklogId", "900" }, { "durationSec", 600 }, { "startedAtMs", START + 5 }, { "comment", "" } });
    queued = queue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].started_at_ms, START + 5);
    // An empty comment is a value of its own: it replaces "kept", whereas a missing key would have
    // preserved it.
    EXPECT_EQ(queued[0].comment, "");
    EXPECT_EQ(t.sink.named("worklog-saved").at(1).payload, Json(START + 5));

    // An edit of a worklog still on its way folds into its create and keeps the create's comment.
    create("10002", START, 300, "c");
    ok("update_worklog", { { "issueId", "10002" }, { "worklogId", "tmp_1" }, { "durationSec", 900 } });
    queued = queue();
    ASSERT_EQ(queued.size(), 2u);
    // The operation stays a create, because Jira holds no worklog yet that an update could name.
    EXPECT_EQ(queued[1].op, cache::OpKind::Create);
    EXPECT_EQ(queued[1].duration_sec, 900);
    EXPECT_EQ(queued[1].comment, "c");
    // Unlike the edit of 900, which left the queued start unset, a create must carry its start, so
    // the folded entry still has it.
    EXPECT_EQ(queued[1].started_at_ms, START);
}

TEST_F(WorklogWriteTest, DeleteAnnouncesTheStartReadBeforeTheDelete)
{
    create("10001", START, 300);
    // Removing a worklog that exists only locally cancels its queued create, so nothing is left to
    // send.
    ok("delete_worklog", { { "issueId", "10001" }, { "worklogId", "tmp_1" } });
    EXPECT_FALSE(worklog("tmp_1")); // Jira never learns of it
    EXPECT_TRUE(queue().empty());

    add_synced("901", "10002", "P-2", START + 7, std::nullopt);
    ok("delete_worklog", { { "issueId", "10002" }, { "worklogId", "901" } });
    // The row of a synced worklog stays, marked for deletion, because the site still has to be
    // told.
    EXPECT_EQ(worklog("901")->sync_state, "pending_delete");
    ASSERT_EQ(queue().size(), 1u);
    EXPECT_EQ(queue()[0].op, cache::OpKind::Delete);

    // A worklog the store does not hold is refused (no start stored, nothing announced).
    EXPECT_EQ(error("delete_worklog", { { "issueId", "10002" }, { "worklogId", "31337" } }), "worklog not found");
    auto saved = t.sink.named("worklog-saved");
    // One event from the create and one from each accepted delete; the refused delete adds none.
    ASSERT_EQ(saved.size(), 3u);
    // The row of tmp_1 is gone after its delete, so this start can only have been read beforehand.
    EXPECT_EQ(saved[1].payload, Json(START));
    EXPECT_EQ(saved[2].payload, Json(START + 7));
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 1u); // the create's only
}

TEST_F(WorklogWriteTest, MoveAnswersTheNewIdAndRecordsTheNewIssue)
{
    add_synced("902", "10001", "P-1", START, "moved");
    // The new issue is given by id alone. Its key has to be looked up in the cache, which the P-2
    // check below relies on.
    auto moved = ok("move_worklog",
        { { "oldIssueId", "10001" }, { "oldWorklogId", "902" }, { "oldIssueKey", "P-1" }, { "newIssueId", "10002" },
            { "startedAtMs", START }, { "durationSec", 1800 }, { "comment", "moved" } });
    // A synced worklog is moved by creating a new one under the new issue and deleting the old
    // one, hence a fresh local id in the answer.
    EXPECT_EQ(moved.dump(), R"({"newId":"tmp_1","warning":null})");
    EXPECT_EQ(worklog("tmp_1")->issue_key, "P-2");
    EXPECT_EQ(worklog("902")->sync_state, "pending_delete");
    // Only the destination is recorded; the issue the worklog left is not listed.
    EXPECT_EQ(recent_keys(), std::vector<std::string> { "P-2" });
    // The same three events as one create, though a move changes two rows.
    EXPECT_EQ(t.sink.names(), (std::vector<std::string> { "worklog-saved", "pending-writes-changed", "pending-writes-changed" }));
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 1u);

    // A worklog Jira has not seen yet is re-pointed in place and keeps its id.
    auto again = ok("move_worklog",
        { { "oldIssueId", "10002" }, { "oldWorklogId", "tmp_1" }, { "oldIssueKey", "P-2" }, { "newIssueId", "4242" },
            { "startedAtMs", START }, { "durationSec", 1800 } });
    EXPECT_EQ(again.dump(), R"({"newId":"tmp_1","warning":null})");
    // 4242 is not in the cache, so the id serves as the key, as it does for a create.
    EXPECT_EQ(worklog("tmp_1")->issue_key, "4242");
}

// The sources are added from weakest to strongest and none is removed, so each new author shows
// that the later source wins over those already present.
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
    // The helper gives the same answer as the write path while memory and setting disagree.
    EXPECT_EQ(commands::current_account_id(t.app, db()), "acc-live");
}

TEST_F(WorklogWriteTest, BadInputIsRefusedWithNothingStoredOrAnnounced)
{
    // A real synced target, so the update, delete and move cases that name it fail on the bad
    // argument alone.
    add_synced("903", "10001", "P-1", START, std::nullopt);
    struct Case {
        char const* command;
        Json args;
        std::string text;
    };
    Json create_args = { { "issueId", "10001" }, { "startedAtMs", START }, { "durationSec", 60 } };
    // Takes the arguments by value, so each case changes its own copy and the shared base stays
    // valid.
    auto with = [](Json args, char const* key, Json value) {
        args[key] = std::move(value);
        return args;
    };
    // Each case breaks one thing. 9223372036854775808 is 2^63: it fits u64 and so passes the type
    // check, then fails the upper bound. 60.0 is refused for its type although it is a whole
    // number. 253402300800000 is the first millisecond of year 10000, and -62167219200001 is the
    // last one before year 0000. An id of one space counts as empty.
    std::vector<Case> const cases {
        { "create_worklog", with(create_args, "durationSec", -60),
            "invalid args `durationSec` for command `create_worklog`: invalid value: negative integer, expected u64" },
        { "create_worklog", with(create_args, "durationSec", 0),
            "invalid args `durationSec` for command `create_worklog`: a worklog lasts at least one second" },
        { "create_worklog", with(create_args, "durationSec", 9223372036854775808ull),
            "invalid args `durationSec` for command `create_worklog`: a worklog lasts at most 2147483647 seconds" },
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
        // Names the failing case by its arguments, since all cases share one assertion.
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(error(c.command, c.args), c.text);
    }
    // Checked once after the loop, so a trace left by any of the cases would show here.
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(worklog("903")->sync_state, "synced");
    EXPECT_FALSE(worklog("tmp_1"));
    EXPECT_TRUE(t.sink.events().empty());
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 0u);
}

// Values Jira would refuse for ever are refused where they enter, through the dispatcher, each at
// its bound: durations beyond what Jira records for one worklog, comments beyond Jira's text limit
// (counted as Jira counts, in UTF-16 units), issue ids that are not Jira ids, and worklogs the
// store does not know. Nothing is stored, queued or announced; the value just inside each bound is
// taken.
TEST_F(WorklogWriteTest, ValuesJiraWouldNeverAcceptAreRefusedAtTheirBounds)
{
    add_synced("903", "10001", "P-1", START, std::nullopt);
    auto const longest = std::string(32'767, 'x');
    // In UTF-8 this is 32,765 + 4 = 32,769 bytes, so a limit counted in bytes would wrongly refuse
    // it.
    auto const astral = std::string(32'765, 'x') + "\xF0\x9F\x98\x80"; // 32,767 units: the emoji counts two
    auto const too_long = std::string(32'768, 'x');
    // 32,766 + 2 = 32,768 units but only 32,767 code points, so a limit counted in code points
    // would wrongly accept it.
    auto const astral_too_long = std::string(32'766, 'x') + "\xF0\x9F\x98\x80";
    auto const comment_text = std::string("a comment holds at most 32767 characters");
    auto const duration_text = std::string("a worklog lasts at most 2147483647 seconds");
    auto const issue_text = std::string("an issue id is a Jira issue id (digits only)");

    Json const create_args = { { "issueId", "10001" }, { "startedAtMs", START }, { "durationSec", 60 } };
    Json const update_args = { { "issueId", "10001" }, { "worklogId", "903" }, { "durationSec", 60 } };
    Json const delete_args = { { "issueId", "10001" }, { "worklogId", "903" } };
    Json const move_args = { { "oldIssueId", "10001" }, { "oldWorklogId", "903" }, { "oldIssueKey", "P-1" },
        { "newIssueId", "10002" }, { "startedAtMs", START }, { "durationSec", 60 } };
    auto with = [](Json args, char const* key, Json value) {
        args[key] = std::move(value);
        return args;
    };
    struct Case {
        char const* command;
        Json args;
        std::string text; // the refusal; empty: taken
    };
    // Builds the wrapper shared by argument errors. The "worklog not found" cases do not use it,
    // as that refusal comes without the wrapper.
    auto refused = [](char const* command, char const* key, std::string const& reason) {
        return "invalid args `" + std::string(key) + "` for command `" + command + "`: " + reason;
    };
    // 2,147,483,648 is one above the bound, and 4,294,967,296 is 2^32, which would become 0 if cut
    // to 32 bits before the check. "99999 " shows that an id is not trimmed, and the 19-digit id
    // that digits alone are not enough. The ids 904 and tmp_5 are well formed and fail only
    // because the store has no such row.
    std::vector<Case> const refusals {
        { "create_worklog", with(create_args, "durationSec", 2'147'483'648ull), refused("create_worklog", "durationSec", duration_text) },
        { "update_worklog", with(update_args, "durationSec", 4'294'967'296ull), refused("update_worklog", "durationSec", duration_text) },
        { "move_worklog", with(move_args, "durationSec", 2'147'483'648ull), refused("move_worklog", "durationSec", duration_text) },
        { "create_worklog", with(create_args, "comment", too_long), refused("create_worklog", "comment", comment_text) },
        { "create_worklog", with(create_args, "comment", astral_too_long), refused("create_worklog", "comment", comment_text) },
        { "update_worklog", with(update_args, "comment", too_long), refused("update_worklog", "comment", comment_text) },
        { "move_worklog", with(move_args, "comment", too_long), refused("move_worklog", "comment", comment_text) },
        { "start_timer", Json { { "comment", too_long } }, refused("start_timer", "comment", comment_text) },
        { "update_timer_comment", Json { { "comment", too_long } }, refused("update_timer_comment", "comment", comment_text) },
        { "create_worklog", with(create_args, "issueId", "P-1"), refused("create_worklog", "issueId", issue_text) },
        { "create_worklog", with(create_args, "issueId", "99999 "), refused("create_worklog", "issueId", issue_text) },
        { "create_worklog", with(create_args, "issueId", "-1"), refused("create_worklog", "issueId", issue_text) },
        { "create_worklog", with(create_args, "issueId", "1234567890123456789"), refused("create_worklog", "issueId", issue_text) },
        { "update_worklog", with(update_args, "issueId", "10001/x"), refused("update_worklog", "issueId", issue_text) },
        { "delete_worklog", with(delete_args, "issueId", "P-1"), refused("delete_worklog", "issueId", issue_text) },
        { "move_worklog", with(move_args, "oldIssueId", "P-1"), refused("move_worklog", "oldIssueId", issue_text) },
        { "move_worklog", with(move_args, "newIssueId", "P-2"), refused("move_worklog", "newIssueId", issue_text) },
        { "start_timer", Json { { "issueKey", "P-1" }, { "issueId", "P-1" } }, refused("start_timer", "issueId", issue_text) },
        { "switch_timer_to_issue", Json { { "issueKey", "P-1" }, { "issueId", "x" } }, refused("switch_timer_to_issue", "issueId", issue_text) },
        { "assign_ticket_to_active_timer", Json { { "issueKey", "P-1" }, { "issueId", "x" } },
            refused("assign_ticket_to_active_timer", "issueId", issue_text) },
        { "update_worklog", with(update_args, "worklogId", "904"), "worklog not found" },
        { "delete_worklog", with(delete_args, "worklogId", "904"), "worklog not found" },
        { "delete_worklog", with(delete_args, "worklogId", "tmp_5"), "worklog not found" },
        { "move_worklog", with(move_args, "oldWorklogId", "904"), "worklog not found" },
    };
    for (auto const& c : refusals) {
        // Cut to 160 characters, because some arguments hold a comment of more than 32,000. The
        // command name comes first, as several commands share the same arguments.
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump().substr(0, 160));
        EXPECT_EQ(error(c.command, c.args), c.text);
    }
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(worklog("903")->sync_state, "synced");
    // The refused timer commands must not have started a timer either.
    EXPECT_FALSE(stored_timer());
    EXPECT_TRUE(t.sink.events().empty());

    // Just inside each bound: taken.
    ok("create_worklog", with(with(create_args, "durationSec", 2'147'483'647ull), "comment", longest));
    ok("create_worklog", with(create_args, "comment", astral));
    ok("update_worklog", with(with(update_args, "durationSec", 2'147'483'647ull), "comment", longest));
    ok("start_timer", Json { { "issueKey", "P-1" }, { "issueId", "10001" }, { "comment", longest } });
    // Two creates and one update; starting a timer queues nothing.
    EXPECT_EQ(queue().size(), 3u);
}

TEST_F(WorklogWriteTest, StoreFailureReturnsItsTextAndAnnouncesNothing)
{
    // Only the insert into the queue fails, so the checks below show whether the other parts of
    // the create are undone with it.
    break_table("pending_writes", "INSERT", "disk is full");
    auto text = error("create_worklog", { { "issueId", "10001" }, { "startedAtMs", START }, { "durationSec", 60 } });
    // Searches for the message instead of comparing the whole text, so wording around it does not
    // matter.
    EXPECT_NE(text.find("disk is full"), std::string::npos) << text;
    // The worklog row and the recent-issue entry must vanish with the failed queue entry;
    // otherwise the store would show a worklog that is never sent.
    EXPECT_FALSE(worklog("tmp_1"));
    EXPECT_TRUE(recent_keys().empty());
    EXPECT_TRUE(t.sink.events().empty());
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 0u);
    // The local id counter went back with the transaction.
    mend_table("pending_writes", "INSERT");
    create("10001", START, 60);
    // The failed create had drawn tmp_1. Had the counter kept its step, this one would be tmp_2.
    EXPECT_TRUE(worklog("tmp_1"));
}

} // namespace
