#include "cache/active_timer.hpp"
#include "store_fixture.hpp"
#include "timer/timer.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace kolvex::cache {
namespace {

using testing::open_at;
using testing::TempDir;
using timer::ActiveTimer;
using timer::TimerStateDto;

TEST(TimerModel, ClockIsUnixMilliseconds)
{
    using namespace std::chrono;
    auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    auto now = timer::now_unix_ms();
    auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST(TimerModel, WireRecordHasFiveKeysInOrder)
{
    struct Case {
        std::optional<ActiveTimer> timer;
        char const* json;
    };
    Case const cases[] = {
        { std::nullopt, R"({"isRunning":false,"issueKey":null,"issueId":null,"startedAt":null,"comment":null})" },
        { ActiveTimer { "KV-1", "10001", 1700000000123, "fix \"login\"" },
            R"({"isRunning":true,"issueKey":"KV-1","issueId":"10001","startedAt":1700000000123,"comment":"fix \"login\""})" },
        { ActiveTimer { std::nullopt, std::nullopt, -1000, std::nullopt },
            R"({"isRunning":true,"issueKey":null,"issueId":null,"startedAt":-1000,"comment":null})" },
        { ActiveTimer { "KV-2", "2", 0, "" },
            R"({"isRunning":true,"issueKey":"KV-2","issueId":"2","startedAt":0,"comment":""})" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(TimerStateDto::from(c.timer).dump(), c.json);
}

TEST(PersistedTimer, RowRoundTripsEveryFormAndHoldsOneRow)
{
    TempDir dir;
    auto db = open_at(dir.path() / "velmora.db");
    ASSERT_TRUE(db);
    EXPECT_EQ(load_active_timer(*db).value(), std::nullopt) << "an empty table is no value, not an error";

    ActiveTimerRow const forms[] = {
        { "KV-1", "10001", 1700000000123, "writing tests" },
        { std::nullopt, std::nullopt, 1700000000000, std::nullopt }, // no issue
        { "KV-2", "10002", 5, "" }, // empty comment stays empty
        { "KV-3", "10003", -86400000, std::nullopt }, // before 1970
    };
    for (auto const& form : forms) {
        ASSERT_TRUE(save_active_timer(*db, form.issue_key, form.issue_id, form.started_at, form.comment));
        EXPECT_EQ(load_active_timer(*db).value(), std::optional(form));
        EXPECT_EQ(testing::rows(*db, "SELECT count(*) FROM active_timer"), std::vector<std::string> { "1" });
    }
    EXPECT_EQ(testing::rows(*db, "SELECT quote(issue_key), quote(comment) FROM active_timer"),
        std::vector<std::string> { "'KV-3'|NULL" });

    ASSERT_TRUE(clear_active_timer(*db));
    EXPECT_EQ(load_active_timer(*db).value(), std::nullopt);
    EXPECT_TRUE(clear_active_timer(*db)) << "clearing nothing is a success";
}

// The application menu's Quit leaves the timer in the store; the next start goes on from its start.
TEST(PersistedTimer, SurvivesCloseAndReopenWithItsOriginalStart)
{
    TempDir dir;
    auto file = dir.path() / "com.velmora.app" / "velmora.db";
    ActiveTimer const running { "KV-9", "10009", 1700000000456, "deploy" };
    {
        auto db = open_at(file);
        ASSERT_TRUE(db);
        ASSERT_TRUE(save_active_timer(*db, running));
    }
    auto db = open_at(file);
    ASSERT_TRUE(db);
    auto row = load_active_timer(*db);
    ASSERT_TRUE(row.has_value()) << row.error().text();
    ASSERT_TRUE(row.value().has_value());
    EXPECT_EQ(row.value()->to_active_timer(), running);
}

TEST(PersistedTimer, AStartThatIsNotAWholeNumberFailsTheLoad)
{
    TempDir dir;
    auto db = open_at(dir.path() / "velmora.db");
    ASSERT_TRUE(db);
    for (auto const* start : { "1700000000123.5", "'soon'" }) {
        ASSERT_TRUE(db->lock().run(std::string("INSERT OR REPLACE INTO active_timer (id, started_at) VALUES (1, ")
            + start + ")"));
        auto row = load_active_timer(*db);
        ASSERT_TRUE(row.is_error()) << start;
        EXPECT_EQ(row.error().text(), "column started_at is not an integer");
    }
}

// The runs that ended here: whatever removes the timer row (or moves the timer to another start)
// leaves its start behind, in the same transaction; what merely edits the running timer, or keeps
// it across a restart, does not.
TEST(EndedTimerRuns, EveryRemovalOrNewStartRecordsTheOldStartAndNothingElseDoes)
{
    TempDir dir;
    auto file = dir.path() / "velmora.db";
    auto db = open_at(file);
    ASSERT_TRUE(db);
    auto ended = [&](std::int64_t start) { return timer_run_ended(*db, start).value(); };

    ASSERT_TRUE(save_active_timer(*db, std::nullopt, std::nullopt, 1000, std::nullopt));
    EXPECT_FALSE(ended(1000)) << "a running timer has not ended";
    // Assigning an issue or a comment keeps the run.
    ASSERT_TRUE(save_active_timer(*db, "KV-1", "10001", 1000, "notes"));
    EXPECT_FALSE(ended(1000));
    // A restart of the program keeps it too.
    db.reset();
    db = open_at(file);
    ASSERT_TRUE(db);
    EXPECT_EQ(load_active_timer(*db).value()->started_at, 1000);
    EXPECT_FALSE(ended(1000));

    // A moved start: the old one will never run again.
    ASSERT_TRUE(save_active_timer(*db, "KV-1", "10001", 2000, "notes"));
    EXPECT_TRUE(ended(1000));
    EXPECT_FALSE(ended(2000));

    // Each way the row goes: the store's own clear, the removal inside a transaction that books the
    // run (the queue's), and the forgetting of the Jira data.
    struct Removal {
        char const* what;
        char const* sql;
    };
    Removal const removals[] = {
        { "clear", nullptr },
        { "delete in a transaction", "BEGIN IMMEDIATE; DELETE FROM active_timer WHERE id = 1; COMMIT;" },
        { "delete of every row", "DELETE FROM active_timer" },
    };
    std::int64_t start = 3000;
    for (auto const& removal : removals) {
        SCOPED_TRACE(removal.what);
        ASSERT_TRUE(save_active_timer(*db, "KV-2", "10002", start, std::nullopt));
        if (removal.sql)
            ASSERT_TRUE(db->lock().exec(removal.sql));
        else
            ASSERT_TRUE(clear_active_timer(*db));
        EXPECT_TRUE(ended(start));
        EXPECT_FALSE(load_active_timer(*db).value());
        start += 1000;
    }
    EXPECT_FALSE(ended(start)) << "a start that never ran";

    // Known after the program ends and starts again.
    db.reset();
    db = open_at(file);
    ASSERT_TRUE(db);
    EXPECT_TRUE(ended(3000));
}

TEST(EndedTimerRuns, AnUndoneRemovalRecordsNothingAndTheLast200AreKept)
{
    TempDir dir;
    auto db = open_at(dir.path() / "velmora.db");
    ASSERT_TRUE(db);

    // A removal whose transaction is rolled back leaves the timer running and unended.
    ASSERT_TRUE(save_active_timer(*db, "KV-1", "10001", 7, std::nullopt));
    ASSERT_TRUE(db->lock().exec("BEGIN; DELETE FROM active_timer; ROLLBACK;"));
    EXPECT_TRUE(load_active_timer(*db).value());
    EXPECT_FALSE(timer_run_ended(*db, 7).value());
    ASSERT_TRUE(clear_active_timer(*db));

    for (std::int64_t start = 1; start <= 250; ++start) {
        ASSERT_TRUE(save_active_timer(*db, "KV-1", "10001", start * 1000, std::nullopt));
        ASSERT_TRUE(clear_active_timer(*db));
    }
    EXPECT_EQ(testing::rows(*db, "SELECT count(*) FROM ended_timers"), std::vector<std::string> { "200" });
    EXPECT_FALSE(timer_run_ended(*db, 50'000).value());
    EXPECT_TRUE(timer_run_ended(*db, 51'000).value());
    EXPECT_TRUE(timer_run_ended(*db, 250'000).value());
}

} // namespace
} // namespace kolvex::cache
