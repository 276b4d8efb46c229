#include "cache/db.hpp"

#include "common/crash_points.hpp"

#include "cache/schema.hpp"
#include "common/names.hpp"
#include "common/user_folders.hpp"

#include <sqlite3.h>

#include <system_error>

namespace kolvex::cache {

// ---- Db and its guard ----------------------------------------------------------------------

Db::Db(sqlite3* connection, std::filesystem::path path)
    : m_connection(connection)
    , m_path(std::move(path))
{
}

Db::~Db()
{
    // Every Statement is gone by now (they live inside one operation): the kept ones are back, and
    // once they are finalised close_v2 closes at once.
    for (auto& [sql, kept] : m_kept)
        sqlite3_finalize(kept.statement);
    sqlite3_close_v2(m_connection);
}

std::int64_t Db::now_ms() const
{
    std::lock_guard lock(m_clock_mutex);
    return m_clock.now_ms();
}

void Db::set_clock(timer::Clock clock)
{
    std::lock_guard lock(m_clock_mutex);
    m_clock = std::move(clock);
}

StoreResult<Statement> Db::Guard::prepare(std::string_view sql) const
{
    return Statement::prepare(m_db->m_connection, sql);
}

StoreResult<Statement> Db::Guard::prepare_kept(std::string_view sql) const
{
    auto& kept = m_db->m_kept;
    auto found = kept.find(sql);
    if (found == kept.end()) {
        auto prepared = TRY(Statement::prepare_persistent(m_db->m_connection, sql));
        found = kept.emplace(std::string(sql), KeptStatement { prepared.release(), false }).first;
    }
    if (found->second.in_use)
        return prepare(sql);
    return Statement::lend(m_db->m_connection, found->second.statement, found->second.in_use);
}

StoreResult<void> Db::Guard::exec(std::string_view script) const
{
    return exec_script(m_db->m_connection, script);
}

std::int64_t Db::Guard::changes() const
{
    return sqlite3_changes64(m_db->m_connection);
}

std::int64_t Db::Guard::now_ms() const
{
    return m_db->now_ms();
}

// ---- Transaction ---------------------------------------------------------------------------

StoreResult<Transaction> Transaction::begin(Db::Guard const& guard, Mode mode)
{
    TRY(guard.exec(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
    return Transaction(guard);
}

Transaction::Transaction(Transaction&& other) noexcept
    : m_guard(other.m_guard)
    , m_open(std::exchange(other.m_open, false))
{
}

Transaction::~Transaction()
{
    if (m_open)
        rollback();
}

StoreResult<void> Transaction::commit()
{
    // A failed COMMIT (busy, for one) leaves the transaction open; the destructor rolls it back.
    TRY(m_guard->exec("COMMIT"));
    m_open = false;
    crash::point("store: COMMIT");
    return {};
}

void Transaction::rollback()
{
    m_open = false;
    // Some failures end the transaction by themselves; then there is nothing left to undo.
    if (!sqlite3_get_autocommit(m_guard->connection()))
        (void)m_guard->exec("ROLLBACK");
}

// ---- Path ----------------------------------------------------------------------------------

std::filesystem::path db_path_for(std::optional<std::string_view> xdg_data_home, std::optional<std::string_view> home)
{
    return xdg_base(xdg_data_home, home, std::filesystem::path(".local") / "share") / names::data_id / names::store_file;
}

std::filesystem::path default_db_path() { return data_folder() / names::store_file; }

// ---- Open ----------------------------------------------------------------------------------

StoreResult<std::shared_ptr<Db>> open_db()
{
    return open_db(default_db_path());
}

StoreResult<std::shared_ptr<Db>> open_db(std::filesystem::path const& file)
{
    auto failure = [&](std::string_view step, StoreError error) {
        error.message = "cannot open the store " + file.string() + ": " + std::string(step) + ": " + error.message;
        return make_error(std::move(error));
    };

    // Missing folders are made with 0777 reduced by the process's file-creation mask.
    if (file.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec)
            return failure("creating the folder " + file.parent_path().string(), StoreError { 0, ec.message() });
    }

    sqlite3* connection = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(file.c_str(), &connection, flags, nullptr);
    if (rc != SQLITE_OK) {
        StoreError error = last_error(connection, rc);
        sqlite3_close_v2(connection);
        return failure("opening the file", std::move(error));
    }
    sqlite3_extended_result_codes(connection, 1);
    sqlite3_busy_timeout(connection, 5000);

    // The Db owns the connection from here on: an early return closes it.
    auto db = std::make_shared<Db>(connection, file);
    {
        auto guard = db->lock();
        auto migrated = migrate(guard);
        if (migrated.is_error())
            return failure(migrated.error().step, std::move(migrated.error().error));
    }
    return db;
}

// ---- Clear ---------------------------------------------------------------------------------

StoreResult<void> clear_jira_cache(Db& db)
{
    auto guard = db.lock();
    // All or nothing: a half-cleared cache could keep the queued writes of a forgotten
    // connection while their worklog rows are gone.
    auto tx = TRY(Transaction::begin(guard, Transaction::Mode::Immediate));
    static constexpr std::string_view statements[] = {
        "DELETE FROM issues",
        "DELETE FROM recent_worklogs",
        "DELETE FROM active_timer",
        "DELETE FROM worklogs",
        "DELETE FROM worklog_ranges",
        "DELETE FROM pending_writes",
        "DELETE FROM deleted_worklogs",
        // GLOB: an exact, case-sensitive prefix, as setting keys are matched exactly.
        "DELETE FROM app_settings WHERE key GLOB 'wl_issue_covered:*' OR key IN "
        "('wl_temp_seq', 'wl_op_seq', 'account_id', 'user_display_name', 'user_avatar')",
    };
    for (auto sql : statements)
        TRY(guard.run(sql));
    return tx.commit();
}

} // namespace kolvex::cache
