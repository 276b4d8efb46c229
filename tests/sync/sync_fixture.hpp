#pragma once
// One application with a temporary store and HOME, short timings, and (when started) a fake Jira
// site it is connected to.

#include "cache/db.hpp"
#include "cache/queue.hpp"
#include "support/jira_site.hpp"
#include "support/temp_env.hpp"
#include "support/test_app.hpp"
#include "sync/flush.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace kolvex::testing {

// The bookkeeping columns of one queue row.
struct QueueRow {
    std::string op;
    std::string status;
    std::int64_t attempts { 0 };
    std::optional<std::int64_t> next_attempt_ms;
    std::optional<std::string> last_error;
    std::optional<std::string> worklog_id;
    std::optional<std::string> local_worklog_id;
};

class SyncTest : public ::testing::Test {
protected:
    static TestApp::Options options()
    {
        TestApp::Options o;
        o.timings.jira_connect_timeout = std::chrono::milliseconds(1000);
        o.timings.jira_request_timeout = std::chrono::milliseconds(1500);
        return o;
    }

    void SetUp() override
    {
        t.open_store();
        t.app.account_id.set(std::string(JiraSite::my_account));
    }

    // Starts the fake site (on `port`, or any) and connects the app to it.
    JiraSite& start_site(int port = 0)
    {
        site = std::make_unique<JiraSite>(port);
        connect_app(t.app, site->base_url());
        return *site;
    }

    cache::Db& db() { return *t.app.db; }

    std::string enqueue_create(std::string const& issue_id, std::string const& issue_key, std::int64_t start_ms,
        std::int64_t duration_sec, std::optional<std::string> comment = std::nullopt)
    {
        auto id = cache::enqueue_create(db(), JiraSite::my_account, issue_id, issue_key, start_ms, duration_sec, comment);
        EXPECT_TRUE(id.has_value()) << (id.is_error() ? id.error().message : "");
        return id.value_or("");
    }

    // Runs one flush to its end on the runtime.
    void flush()
    {
        asio::co_spawn(t.runtime.control(), sync::flush_outbox(t.app), asio::use_future).get();
    }

    std::vector<QueueRow> queue_rows()
    {
        std::vector<QueueRow> rows;
        auto guard = db().lock();
        auto statement = guard.query("SELECT op, status, attempts, next_attempt_ms, last_error, worklog_id, local_worklog_id "
                                     "FROM pending_writes ORDER BY id");
        EXPECT_TRUE(statement.has_value());
        while (statement.value().step().value_or(false)) {
            auto& s = statement.value();
            rows.push_back({ s.text(0).value(), s.text(1).value(), s.int64(2).value(), s.optional_int64(3).value(),
                s.optional_text(4).value(), s.optional_text(5).value(), s.optional_text(6).value() });
        }
        return rows;
    }

    // The sync state of the worklogs row with this id; none when there is no row.
    std::optional<std::string> worklog_state(std::string const& worklog_id)
    {
        auto guard = db().lock();
        auto statement = guard.query("SELECT sync_state FROM worklogs WHERE worklog_id = ?1", worklog_id);
        if (!statement.value().step().value_or(false))
            return std::nullopt;
        return statement.value().text(0).value();
    }

    // Members in this order: the site outlives the app's tasks, which may still be talking to it.
    TempHome home;
    std::unique_ptr<JiraSite> site;
    TestApp t { options() };
};

} // namespace kolvex::testing
