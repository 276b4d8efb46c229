#include "queue/queue_fixture.hpp"

#include <random>
#include <stdexcept>

#include <unistd.h>

namespace kolvex::cache::testing {

namespace {

std::string show(std::optional<std::string> const& text) { return text ? *text : "-"; }
std::string show(std::optional<std::int64_t> const& number) { return number ? std::to_string(*number) : "-"; }
std::string quoted(std::optional<std::string> const& text) { return text ? "'" + *text + "'" : "-"; }

template<typename T>
T must(StoreResult<T> result)
{
    // A dump that cannot read the store cannot compare anything: end the test there.
    if (result.is_error())
        throw std::runtime_error("store error: " + result.error().message);
    return std::move(result).release_value();
}

} // namespace

void StoreTest::SetUp()
{
    std::random_device seed;
    m_dir = std::filesystem::temp_directory_path()
        / ("kolvex-queue-" + std::to_string(::getpid()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(m_dir);
    auto opened = open_db(m_dir / "velmora.db");
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    m_db = opened.release_value();
    m_db->set_clock([this] { return m_now.load(); });
    // Durability is not under test: skip the disk syncs so that the suite stays quick.
    auto guard = m_db->lock();
    ASSERT_TRUE(guard.exec("PRAGMA synchronous = OFF").has_value());
}

void StoreTest::TearDown()
{
    m_db.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

std::vector<std::string> dump_worklogs(Db& db)
{
    auto guard = db.lock();
    auto statement = must(guard.query("SELECT worklog_id, client_id, issue_id, issue_key, started_at_ms, "
                                      "duration_sec, comment, sync_state FROM worklogs ORDER BY worklog_id"));
    std::vector<std::string> rows;
    while (must(statement.step())) {
        rows.push_back(must(statement.text(0)) + " c=" + show(must(statement.optional_text(1))) + " "
            + must(statement.text(2)) + "/" + must(statement.text(3)) + " @"
            + std::to_string(must(statement.int64(4))) + "+" + std::to_string(must(statement.int64(5))) + " "
            + quoted(must(statement.optional_text(6))) + " " + must(statement.text(7)));
    }
    return rows;
}

std::vector<std::string> dump_queue(Db& db)
{
    auto guard = db.lock();
    auto statement = must(guard.query(
        "SELECT id, op, idempotency_key, issue_id, issue_key, worklog_id, local_worklog_id, new_issue_id, "
        "new_issue_key, old_issue_key, started_at_ms, duration_sec, comment, status FROM pending_writes ORDER BY id"));
    std::vector<std::string> rows;
    while (must(statement.step())) {
        rows.push_back("#" + std::to_string(must(statement.int64(0))) + " " + must(statement.text(1)) + " "
            + must(statement.text(2)) + " i=" + show(must(statement.optional_text(3))) + "/"
            + show(must(statement.optional_text(4))) + " w=" + show(must(statement.optional_text(5)))
            + " l=" + show(must(statement.optional_text(6))) + " n=" + show(must(statement.optional_text(7)))
            + "/" + show(must(statement.optional_text(8))) + " o=" + show(must(statement.optional_text(9)))
            + " @" + show(must(statement.optional_int64(10))) + "+" + show(must(statement.optional_int64(11)))
            + " " + quoted(must(statement.optional_text(12))) + " " + must(statement.text(13)));
    }
    return rows;
}

std::optional<std::string> setting(Db& db, std::string const& key)
{
    auto guard = db.lock();
    auto statement = must(guard.query("SELECT value FROM app_settings WHERE key = ?1", key));
    if (!must(statement.step()))
        return std::nullopt;
    return must(statement.text(0));
}

void exec_sql(Db& db, std::string const& sql)
{
    auto guard = db.lock();
    auto result = guard.exec(sql);
    ASSERT_TRUE(result.has_value()) << result.error().message;
}

} // namespace kolvex::cache::testing
