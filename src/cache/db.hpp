#pragma once
// The store handle and the store file.
//
// `Db` is one SQLite connection behind one blocking, non-re-entrant lock, shared by every holder
// of the handle (commands, the sync engine, the loopback server, the tray menu). Every store
// operation takes `Db&`, takes the lock for its whole body through `Db::lock()`, runs its
// statements through the returned guard and lets the lock go. An operation that needs the result
// of another store operation calls it before taking the lock itself. The lock is held only for
// short local work: never across a Jira request or any other wait.

#include "cache/sqlite.hpp"
#include "common/text_hash.hpp"
#include "timer/clock.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kolvex::cache {

class Db {
public:
    // The store lock, held for one store operation. All statements go through it.
    class Guard {
    public:
        StoreResult<Statement> prepare(std::string_view sql) const;

        // Prepares `sql` and binds the arguments to ?1, ?2, ...; the caller steps it.
        template<typename... Args>
        StoreResult<Statement> query(std::string_view sql, Args const&... args) const
        {
            auto statement = TRY(prepare(sql));
            TRY(statement.bind_all(args...));
            return statement;
        }

        // The statement of `sql` as the connection keeps it: compiled on first use and kept until
        // the store closes (SQLite compiles it again by itself after a change of the schema),
        // lent until the Statement goes away. For the statements of frequent reads, whose
        // compiling is a noticeable part of their cost. Should it be lent already (a read within
        // a read), a statement of its own is prepared.
        StoreResult<Statement> prepare_kept(std::string_view sql) const;

        // prepare_kept with the arguments bound, as query.
        template<typename... Args>
        StoreResult<Statement> query_kept(std::string_view sql, Args const&... args) const
        {
            auto statement = TRY(prepare_kept(sql));
            TRY(statement.bind_all(args...));
            return statement;
        }

        // Prepares, binds and runs one statement to its end.
        template<typename... Args>
        StoreResult<void> run(std::string_view sql, Args const&... args) const
        {
            auto statement = TRY(query(sql, args...));
            return statement.run();
        }

        // Runs a parameterless script (schema, BEGIN/COMMIT). Never with outside text.
        StoreResult<void> exec(std::string_view script) const;

        // Rows changed by the latest INSERT, UPDATE or DELETE of this connection.
        std::int64_t changes() const;

        // The store's clock (Unix ms); tests may pin it with Db::set_clock.
        std::int64_t now_ms() const;

        sqlite3* connection() const { return m_db->m_connection; }

    private:
        friend class Db;
        explicit Guard(Db& db)
            : m_lock(db.m_mutex)
            , m_db(&db)
        {
        }
        std::unique_lock<std::mutex> m_lock;
        Db* m_db;
    };

    // Made only by open_db, which hands over an open, migrated connection.
    Db(sqlite3* connection, std::filesystem::path path);
    Db(Db const&) = delete;
    Db& operator=(Db const&) = delete;
    ~Db();

    [[nodiscard]] Guard lock() { return Guard(*this); }

    std::filesystem::path const& path() const { return m_path; }

    // The clock of every time the store writes itself (issue write times, queue times). Defaults
    // to the system clock.
    std::int64_t now_ms() const;
    void set_clock(timer::Clock clock);

private:
    struct KeptStatement {
        sqlite3_stmt* statement { nullptr };
        bool in_use { false };
    };

    sqlite3* m_connection;
    std::filesystem::path m_path;
    std::mutex m_mutex;
    // The statements kept by prepare_kept, by their SQL text; used under m_mutex only.
    std::unordered_map<std::string, KeptStatement, TextHash, std::equal_to<>> m_kept;
    mutable std::mutex m_clock_mutex;
    timer::Clock m_clock;
};

// One transaction on a held store lock; rolled back when it goes away uncommitted. The store's
// `_tx` operations take an open Transaction instead of `Db` and neither lock nor commit.
class Transaction {
public:
    enum class Mode { Deferred,
        Immediate };

    static StoreResult<Transaction> begin(Db::Guard const& guard, Mode mode = Mode::Deferred);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(Transaction const&) = delete;
    ~Transaction();

    StoreResult<void> commit();
    // Undoes the transaction now; also what the destructor does for an uncommitted one.
    void rollback();

    Db::Guard const& guard() const { return *m_guard; }

private:
    explicit Transaction(Db::Guard const& guard)
        : m_guard(&guard)
    {
    }
    Db::Guard const* m_guard;
    bool m_open { true };
};

// Where the store file lives: the data folder, then "com.velmora.app", then "velmora.db". The data
// folder is $XDG_DATA_HOME when that is an absolute path, else "~/.local/share" under the home
// folder ($HOME, else the account's home folder), else "." (the working folder).
std::filesystem::path default_db_path();

// The same rule over given values, for tests: `xdg_data_home` and `home` as the environment
// would give them (absent or empty means unset).
std::filesystem::path db_path_for(std::optional<std::string_view> xdg_data_home, std::optional<std::string_view> home);

// Opens the store at the default path: creates missing folders, opens (creating the file when
// missing) and brings the schema of any older file up to date, keeping its rows. Called once at
// start-up, before any other store operation; a failure is an error whose text says which step
// failed and carries the library's or file system's message.
StoreResult<std::shared_ptr<Db>> open_db();

// The same at an explicit file path.
StoreResult<std::shared_ptr<Db>> open_db(std::filesystem::path const& file);

// Empties the Jira cache when the user forgets the connection: every row of issues,
// recent_worklogs, active_timer, worklogs, worklog_ranges and pending_writes, and the settings
// that belong to the connection ("wl_issue_covered:" + key, "wl_temp_seq", "wl_op_seq",
// "account_id", "user_display_name", "user_avatar"). The other settings stay. Runs as one
// transaction: a failure leaves everything as it was.
StoreResult<void> clear_jira_cache(Db& db);

} // namespace kolvex::cache
