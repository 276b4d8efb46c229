// Enqueues from several threads race a thread that works through the queue as the outbox flush
// does (list, mark in flight, "send" to an in-memory Jira, record the outcome, sometimes put the
// row back). Afterwards the queue is empty, and the store, the in-memory Jira and what each
// enqueuing thread believes agree exactly: nothing lost, nothing booked twice, no duplicate ids.

#include "cache/queue.hpp"
#include "cache/worklogs.hpp"
#include "queue/queue_fixture.hpp"

#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace kolvex::cache::testing {
namespace {

struct Values {
    std::string issue_id;
    std::int64_t start { 0 };
    std::int64_t duration { 0 };
    std::string comment;

    bool operator==(Values const&) const = default;
};

std::ostream& operator<<(std::ostream& out, Values const& v)
{
    return out << v.issue_id << " @" << v.start << "+" << v.duration << " '" << v.comment << "'";
}

std::string key_of(std::string const& issue_id) { return "K-" + issue_id; }

// What Jira holds, and the requests it would have refused.
struct FakeJira {
    std::map<std::string, Values> worklogs;
    std::vector<std::string> refused;
    int next_id { 10'000 };

    std::string post(Values values)
    {
        auto id = std::to_string(next_id++);
        worklogs.emplace(id, std::move(values));
        return id;
    }

    Values* find(std::string const& issue_id, std::string const& id, char const* what)
    {
        auto it = worklogs.find(id);
        if (it == worklogs.end() || it->second.issue_id != issue_id) {
            refused.push_back(std::string(what) + " of " + id + " on issue " + issue_id);
            return nullptr;
        }
        return &it->second;
    }
};

// Yields until the counter moves, a while at most (the other side may be waiting too).
void wait_for_change(std::atomic<int> const& counter, std::atomic<bool> const& running)
{
    auto seen = counter.load();
    for (int i = 0; i < 2'000 && counter.load() == seen && running.load(); ++i)
        std::this_thread::yield();
}

class Flusher {
public:
    Flusher(Db& db, unsigned seed)
        : m_db(db)
        , m_random(seed)
    {
    }

    // Sends the first due row; false when nothing is due.
    bool step(bool may_fail)
    {
        ++steps;
        auto listed = list_queued_ops(m_db);
        EXPECT_TRUE(listed.has_value());
        if (!listed || listed->empty())
            return false;
        std::this_thread::yield(); // enqueues may fold into the listed row or remove it
        auto claimed = set_pending_in_flight(m_db, listed->front().id);
        EXPECT_TRUE(claimed.has_value());
        if (!claimed || !*claimed)
            return true; // gone or changed meanwhile: list again
        auto op = **claimed;
        // The request takes a while: while users are editing, an edit lands meanwhile (mostly).
        wait_for_change(edits, editing);

        if (may_fail && m_random() % 8 == 0) {
            EXPECT_TRUE(requeue_offline(m_db, op.id).has_value());
            return true;
        }
        auto worklog_id = op.worklog_id.value_or("");
        if (op.op != OpKind::Create && is_local_worklog_id(worklog_id)) {
            EXPECT_TRUE(requeue_deferred(m_db, op.id, "waiting for create to sync", 0).has_value());
            return true;
        }
        auto issue_id = op.issue_id.value_or("");
        if (op.op == OpKind::Create) {
            auto id = jira.post({ issue_id, *op.started_at_ms, *op.duration_sec, op.comment.value_or("") });
            EXPECT_TRUE(reconcile_create(m_db, *op.local_worklog_id, id, issue_id, op.issue_key.value_or("")).has_value());
        } else if (op.op == OpKind::Update) {
            if (auto* held = jira.find(issue_id, worklog_id, "update")) {
                held->start = op.started_at_ms.value_or(held->start);
                held->duration = *op.duration_sec;
                held->comment = op.comment.value_or(held->comment);
            }
            EXPECT_TRUE(mark_worklog_synced(m_db, worklog_id).has_value());
        } else if (op.op == OpKind::Delete) {
            if (jira.find(issue_id, worklog_id, "delete"))
                jira.worklogs.erase(worklog_id);
            EXPECT_TRUE(hard_delete_worklog(m_db, worklog_id).has_value());
        } else if (op.op == OpKind::Move) {
            auto target = op.new_issue_id.value_or("");
            auto id = jira.post({ target, *op.started_at_ms, *op.duration_sec, op.comment.value_or("") });
            EXPECT_TRUE(
                reconcile_create(m_db, *op.local_worklog_id, id, target, op.new_issue_key.value_or("")).has_value());
            if (jira.find(issue_id, worklog_id, "move's delete"))
                jira.worklogs.erase(worklog_id);
            EXPECT_TRUE(hard_delete_worklog(m_db, worklog_id).has_value());
        } else {
            ADD_FAILURE() << "unknown op " << op.op;
        }
        EXPECT_TRUE(delete_pending(m_db, op.id).has_value());
        return true;
    }

    FakeJira jira;
    // The two sides keep pace (each waits a little for the other), so that edits meet rows in
    // flight often rather than by luck.
    std::atomic<int> edits { 0 };
    std::atomic<int> steps { 0 };
    std::atomic<bool> editing { true };

private:
    Db& m_db;
    std::minstd_rand m_random;
};

// One user's edits: its own worklogs, known by the ids the enqueues gave back (a local id may be
// reconciled behind its back; the store still knows what it means).
void edit(Db& db, unsigned seed, int operations, std::map<std::string, Values>& mine, Flusher& flusher)
{
    std::minstd_rand random(seed);
    // An edit goes to the worklog being sent right now whenever it is one of ours: the moments
    // the folding must get right.
    auto in_flight_id = [&db]() -> std::string {
        auto guard = db.lock();
        auto row = guard.query("SELECT local_worklog_id FROM pending_writes WHERE status = 'in_flight'");
        if (!row || !row->step().value_or(false))
            return {};
        return row->optional_text(0).value_or(std::nullopt).value_or("");
    };
    auto pick = [&] {
        if (auto it = mine.find(in_flight_id()); it != mine.end())
            return it;
        auto it = mine.begin();
        std::advance(it, random() % mine.size());
        return it;
    };
    for (int n = 0; n < operations; ++n, ++flusher.edits, wait_for_change(flusher.steps, flusher.editing)) {
        auto roll = random() % 10;
        auto issue = std::to_string(100 * (1 + random() % 3));
        Values values { issue, std::int64_t(random() % 100'000), std::int64_t(60 + random() % 3600),
            "s" + std::to_string(seed) + "-" + std::to_string(n) };
        if (mine.size() < 3 || roll < 3) {
            auto id = enqueue_create(db, "me", issue, key_of(issue), values.start, values.duration, values.comment);
            ASSERT_TRUE(id.has_value()) << id.error().message;
            mine[id.value()] = values;
        } else if (roll < 6) {
            auto it = pick();
            values.issue_id = it->second.issue_id;
            std::optional<std::int64_t> start;
            if (roll != 5)
                start = values.start;
            else
                values.start = it->second.start; // an edit without a start keeps it
            auto done = enqueue_update(db, values.issue_id, it->first, start, values.duration, values.comment);
            ASSERT_TRUE(done.has_value()) << "update " << it->first << ": " << done.error().message;
            it->second = values;
        } else if (roll < 8) {
            auto it = pick();
            auto done = enqueue_delete(db, it->second.issue_id, it->first);
            ASSERT_TRUE(done.has_value()) << "delete " << it->first << ": " << done.error().message;
            mine.erase(it);
        } else {
            auto it = pick();
            auto from = it->second.issue_id;
            if (issue == from)
                issue = from == "100" ? "200" : "100";
            values.issue_id = issue;
            auto id = enqueue_move(db, "me", from, it->first, key_of(from), issue, key_of(issue), values.start,
                values.duration, values.comment);
            ASSERT_TRUE(id.has_value()) << "move " << it->first << ": " << id.error().message;
            mine.erase(it);
            mine[id.value()] = values;
        }
    }
}

using RaceTest = StoreTest;

TEST_F(RaceTest, EnqueuesRacingTheFlushLeaveAConsistentQueueWithoutDuplicates)
{
    constexpr int editors = 4;
    constexpr int operations = 60;
    std::vector<std::map<std::string, Values>> models(editors);
    Flusher flusher(db(), 7);

    std::thread flush([&] {
        while (flusher.editing.load())
            if (!flusher.step(true))
                std::this_thread::yield();
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < editors; ++t)
        threads.emplace_back([&, t] { edit(db(), 1000u + t, operations, models[t], flusher); });
    for (auto& thread : threads)
        thread.join();
    flusher.editing = false;
    flush.join();
    while (flusher.step(false)) { }

    EXPECT_EQ(dump_queue(db()), std::vector<std::string> {});
    EXPECT_EQ(flusher.jira.refused, std::vector<std::string> {});

    // The store: every row synced under a Jira id, equal to what Jira holds.
    auto guard_rows = dump_worklogs(db());
    std::map<std::string, CachedWorklog> local;
    std::map<std::string, std::string> by_client_id;
    for (auto const& issue : { "100", "200", "300" }) {
        auto rows = get_worklogs_for_issue_id(db(), issue);
        ASSERT_TRUE(rows.has_value());
        for (auto const& row : *rows) {
            EXPECT_EQ(row.sync_state, "synced") << row.worklog_id;
            EXPECT_FALSE(is_local_worklog_id(row.worklog_id)) << row.worklog_id;
            EXPECT_TRUE(local.emplace(row.worklog_id, row).second) << "duplicate " << row.worklog_id;
            if (row.client_id) {
                EXPECT_TRUE(by_client_id.emplace(*row.client_id, row.worklog_id).second) << *row.client_id;
            }
        }
    }
    EXPECT_EQ(guard_rows.size(), local.size()) << "no hidden rows are left";
    std::map<std::string, Values> stored;
    for (auto const& [id, row] : local)
        stored[id] = { row.issue_id, row.started_at_ms, row.duration_sec, row.comment.value_or("") };
    EXPECT_EQ(stored, flusher.jira.worklogs);

    // What the users believe: each of their worklogs, under the id they last got, is in Jira with
    // their last values, and Jira holds nothing else.
    std::size_t believed = 0;
    for (auto const& mine : models) {
        believed += mine.size();
        for (auto const& [id, values] : mine) {
            auto jira_id = is_local_worklog_id(id) ? by_client_id[id] : id;
            auto it = flusher.jira.worklogs.find(jira_id);
            ASSERT_NE(it, flusher.jira.worklogs.end()) << id << " is missing";
            EXPECT_EQ(it->second, values) << id;
        }
    }
    EXPECT_EQ(flusher.jira.worklogs.size(), believed);
}

} // namespace
} // namespace kolvex::cache::testing
