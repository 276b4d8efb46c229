#pragma once
// What the crash-point suite and the soak share: a fake Jira site, a store file and a home folder
// with the site's settings for kolvex-test-host, a read-only view of the store file as the host
// leaves it, and the checks of what Jira ends up holding.

#include "common/json.hpp"
#include "jira/config.hpp"
#include "jira/formats.hpp"
#include "support/host_process.hpp"
#include "support/jira_site.hpp"
#include "support/temp_env.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <tuple>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kolvex::testing {

// Delays of the host a two-hundredth of the product's: a create without an answer is looked for
// 600 ms after its send, the connectivity loop runs every 75 ms, a Jira request times out after
// 150 ms.
inline constexpr double HOST_TIMING_SCALE = 0.005;

// One worklog row of the store as the pages see it (not being deleted).
struct StoredWorklog {
    std::string id;
    std::string issue_id;
    std::int64_t started_at_ms { 0 };
    std::int64_t duration_sec { 0 };
    std::optional<std::string> comment;
    std::string sync_state;
};

// The store file, read with a connection of its own while the host may be writing it.
class StoreView {
public:
    explicit StoreView(std::filesystem::path file)
        : m_file(std::move(file))
    {
    }

    std::int64_t pending() const { return number("SELECT COUNT(*) FROM pending_writes"); }
    bool timer_stored() const { return number("SELECT COUNT(*) FROM active_timer") > 0; }

    std::vector<StoredWorklog> worklogs() const
    {
        std::vector<StoredWorklog> rows;
        query("SELECT worklog_id, issue_id, started_at_ms, duration_sec, comment, sync_state FROM worklogs "
              "WHERE sync_state <> 'pending_delete' ORDER BY started_at_ms",
            [&](sqlite3_stmt* s) {
                StoredWorklog row;
                row.id = text(s, 0);
                row.issue_id = text(s, 1);
                row.started_at_ms = sqlite3_column_int64(s, 2);
                row.duration_sec = sqlite3_column_int64(s, 3);
                if (sqlite3_column_type(s, 4) != SQLITE_NULL)
                    row.comment = text(s, 4);
                row.sync_state = text(s, 5);
                rows.push_back(std::move(row));
            });
        return rows;
    }

    std::optional<StoredWorklog> worklog_at(std::int64_t started_at_ms) const
    {
        for (auto& row : worklogs())
            if (row.started_at_ms == started_at_ms)
                return row;
        return std::nullopt;
    }

private:
    static std::string text(sqlite3_stmt* s, int column)
    {
        auto const* bytes = sqlite3_column_text(s, column);
        return bytes ? std::string(reinterpret_cast<char const*>(bytes)) : std::string();
    }

    template<typename F>
    void query(std::string const& sql, F&& each) const
    {
        // A read may come before a just-started host has created the store and its tables, or meet
        // the host's write lock: either is waited for, as long as a loaded machine needs.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(m_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
                sqlite3_close(db);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            sqlite3_busy_timeout(db, 2000);
            sqlite3_stmt* statement = nullptr;
            bool ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK;
            int rc = SQLITE_ROW;
            while (ok && (rc = sqlite3_step(statement)) == SQLITE_ROW)
                each(statement);
            sqlite3_finalize(statement);
            sqlite3_close(db);
            if (ok && rc == SQLITE_DONE)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "cannot read the store: " << sql;
    }

    std::int64_t number(std::string const& sql) const
    {
        std::int64_t value = -1;
        query(sql, [&](sqlite3_stmt* s) { value = sqlite3_column_int64(s, 0); });
        return value;
    }

    std::filesystem::path m_file;
};

// A fake Jira site, a store file and a home folder whose settings point at the site (the token in
// the file: the host's secret store lives in memory and would be empty after a restart).
struct HostWorld {
    HostWorld()
    {
        auto folder = dir.path() / ".config" / "velmora";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "config.toml") << jira::compose_config_text(site.base_url(), JiraSite::my_email, std::nullopt,
            std::nullopt)
                                              << "api_token = " << jira::toml_basic_string(JiraSite::my_token) << "\n";
    }

    std::filesystem::path store() const { return dir.path() / "velmora.db"; }
    std::filesystem::path home() const { return dir.path(); }

    std::unique_ptr<HostProcess> start(std::vector<std::string> const& extra = {}) const
    {
        return std::make_unique<HostProcess>(KOLVEX_TEST_HOST, store(), home(), HOST_TIMING_SCALE, extra);
    }

    // Waits until the queue is empty; false when the time runs out or the host ends first.
    bool wait_flushed(HostProcess& host, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (host.wait(std::chrono::milliseconds(0)))
                return false;
            if (view.pending() == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    TempDir dir;
    JiraSite site;
    StoreView view { dir.path() / "velmora.db" };
};

// A worklog as Jira should hold it, compared by what the user sees of it.
struct JiraWorklog {
    std::string issue_id;
    std::string started;
    std::uint64_t seconds { 0 };
    std::optional<Json> comment;

    bool operator==(JiraWorklog const&) const = default;
    bool operator<(JiraWorklog const& other) const
    {
        return std::tie(issue_id, started, seconds) < std::tie(other.issue_id, other.started, other.seconds);
    }
};

inline std::string describe(std::vector<JiraWorklog> const& list)
{
    std::string out;
    for (auto const& w : list)
        out += w.issue_id + " " + w.started + " " + std::to_string(w.seconds) + "s " + (w.comment ? w.comment->dump() : "-") + "\n";
    return out;
}

// Every worklog the fake holds, sorted.
inline std::vector<JiraWorklog> jira_worklogs(JiraSite const& site)
{
    std::vector<JiraWorklog> out;
    for (auto const& w : site.model.all_worklogs())
        out.push_back({ w.issue_id, w.started, w.time_spent_seconds, w.comment });
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace kolvex::testing
