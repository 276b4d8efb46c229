#pragma once
// What the timer and worklog write tests share: an application with a fresh store, a dispatcher
// over the real command table, and readers of what the commands left in the store.

#include "host/dispatcher.hpp"
#include "cache/active_timer.hpp"
#include "cache/db.hpp"
#include "cache/queue.hpp"
#include "cache/worklogs.hpp"
#include "support/temp_env.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::testing {

class WriteFixture : public ::testing::Test {
protected:
    void SetUp() override { t.open_store(); }

    cache::Db& db() { return *t.app.db; }

    // The command's answer, once the runtime is idle again (the flush a write starts has ended);
    // a failure fails the test.
    Json ok(std::string_view name, Json args = Json::object())
    {
        auto result = dispatcher.call(name, args);
        EXPECT_TRUE(t.wait_idle());
        EXPECT_TRUE(result.has_value()) << name << ": " << (result.is_error() ? result.error() : "");
        return result.has_value() ? result.value() : Json();
    }
    // The command's error text, once the runtime is idle again; a success fails the test.
    std::string error(std::string_view name, Json args = Json::object())
    {
        auto result = dispatcher.call(name, args);
        EXPECT_TRUE(t.wait_idle());
        EXPECT_TRUE(result.is_error()) << name << " answered " << (result.has_value() ? result.value().dump() : "");
        return result.is_error() ? result.error() : std::string();
    }

    std::vector<cache::PendingOp> queue()
    {
        auto ops = cache::list_queued_ops(db());
        EXPECT_TRUE(ops.has_value()) << ops.error().message;
        return ops.has_value() ? ops.value() : std::vector<cache::PendingOp> {};
    }
    std::optional<cache::CachedWorklog> worklog(std::string_view id)
    {
        auto row = cache::get_worklog(db(), id);
        EXPECT_TRUE(row.has_value()) << row.error().message;
        return row.has_value() ? row.value() : std::nullopt;
    }
    std::optional<cache::ActiveTimerRow> stored_timer()
    {
        auto row = cache::load_active_timer(db());
        EXPECT_TRUE(row.has_value()) << row.error().message;
        return row.has_value() ? row.value() : std::nullopt;
    }
    // Makes every statement of `operation` ("INSERT", "DELETE") on `table` fail with `message`,
    // as a full disk or a broken file would.
    void break_table(std::string_view table, std::string_view operation, std::string_view message)
    {
        auto guard = db().lock();
        auto sql = "CREATE TRIGGER broken_" + std::string(table) + "_" + std::string(operation) + " BEFORE "
            + std::string(operation) + " ON " + std::string(table) + " BEGIN SELECT RAISE(ABORT, '"
            + std::string(message) + "'); END";
        ASSERT_TRUE(guard.exec(sql).has_value());
    }
    void mend_table(std::string_view table, std::string_view operation)
    {
        auto guard = db().lock();
        ASSERT_TRUE(guard.exec("DROP TRIGGER broken_" + std::string(table) + "_" + std::string(operation)).has_value());
    }

    // No Jira connection: the flushes the commands start end at once, before any request. The
    // home folder is a temporary one, so no settings file of the machine's user is read.
    TempHome home;
    TestApp t;
    host::Dispatcher dispatcher { t.app };
};

} // namespace kolvex::testing
