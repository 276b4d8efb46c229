/*
 * Gives each test its own store in a temporary folder and turns its tables into text that can be
 * compared whole. SetUp opens the store and ties its clock to m_now; TearDown undoes this in
 * reverse. The dump and SQL helpers take the store's lock themselves and hold it until they
 * return.
 */
#include "queue/queue_fixture.hpp"

#include <stdexcept>

namespace kolvex::cache::testing {

namespace {

// A dump that cannot read the store cannot compare anything: `ok` ends the test there.
std::string show(std::optional<std::string> const& text) { return text ? *text : "-"; }
std::string show(std::optional<std::int64_t> const& number) { return number ? std::to_string(*number) : "-"; }
// The quotes tell an empty comment, shown as '', from an absent one, shown as -.
std::string quoted(std::optional<std::string> const& text) { return text ? "'" + *text + "'" : "-"; }

} // namespace

void StoreTest::SetUp()
{
    m_temp.emplace("kolvex-queue");
    m_dir = m_temp->path();
    auto opened = open_db(m_dir / "velmora.db");
    // A fatal failure in SetUp keeps the test body from running, so db() is not used without a
    // store.
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    m_db = opened.release_value();
    // The closure reads m_now through this, so the store must not use its clock after the fixture
    // is gone.
    m_db->set_clock(timer::Clock([this] { return m_now.load(); }));
    // Durability is not under test: skip the disk syncs so that the suite stays quick.
    auto guard = m_db->lock();
    ASSERT_TRUE(guard.exec("PRAGMA synchronous = OFF").has_value());
}

void StoreTest::TearDown()
{
    // The store closes before its folder is removed; some platforms refuse to delete files that
    // are still open.
    m_db.reset();
    m_temp.reset();
}

std::vector<std::string> dump_worklogs(Db& db)
{
    auto guard = db.lock();
    // The reads below go by column position, so a change to this list must be matched there.
    auto statement = ok(guard.query("SELECT worklog_id, client_id, issue_id, issue_key, started_at_ms, "
                                    "duration_sec, comment, sync_state FROM worklogs ORDER BY worklog_id"));
    std::vector<std::string> rows;
    while (ok(statement.step())) {
        rows.push_back(ok(statement.text(0)) + " c=" + show(ok(statement.optional_text(1))) + " "
            + ok(statement.text(2)) + "/" + ok(statement.text(3)) + " @"
            + std::to_string(ok(statement.int64(4))) + "+" + std::to_string(ok(statement.int64(5))) + " "
            + quoted(ok(statement.optional_text(6))) + " " + ok(statement.text(7)));
    }
    return rows;
}

std::vector<std::string> dump_queue(Db& db)
{
    auto guard = db.lock();
    auto statement = ok(guard.query(
        "SELECT id, op, idempotency_key, issue_id, issue_key, worklog_id, local_worklog_id, new_issue_id, "
        "new_issue_key, old_issue_key, started_at_ms, duration_sec, comment, status FROM pending_writes ORDER BY id"));
    std::vector<std::string> rows;
    while (ok(statement.step())) {
        rows.push_back("#" + std::to_string(ok(statement.int64(0))) + " " + ok(statement.text(1)) + " "
            + ok(statement.text(2)) + " i=" + show(ok(statement.optional_text(3))) + "/"
            + show(ok(statement.optional_text(4))) + " w=" + show(ok(statement.optional_text(5)))
            + " l=" + show(ok(statement.optional_text(6))) + " n=" + show(ok(statement.optional_text(7)))
            + "/" + show(ok(statement.optional_text(8))) + " o=" + show(ok(statement.optional_text(9)))
            + " @" + show(ok(statement.optional_int64(10))) + "+" + show(ok(statement.optional_int64(11)))
            + " " + quoted(ok(statement.optional_text(12))) + " " + ok(statement.text(13)));
    }
    return rows;
}

std::optional<std::string> setting(Db& db, std::string const& key)
{
    auto guard = db.lock();
    auto statement = ok(guard.query("SELECT value FROM app_settings WHERE key = ?1", key));
    // No row means the key is absent, which differs from a stored empty text.
    if (!ok(statement.step()))
        return std::nullopt;
    return ok(statement.text(0));
}

void exec_sql(Db& db, std::string const& sql)
{
    auto guard = db.lock();
    auto result = guard.exec(sql);
    // ASSERT returns from this helper alone: the calling test is marked as failed but carries on.
    ASSERT_TRUE(result.has_value()) << result.error().message;
}

} // namespace kolvex::cache::testing
