#pragma once
// A fresh store in a temporary folder with a pinned clock, and one-line dumps of the worklog and
// queue rows that the table tests compare whole.

#include "cache/db.hpp"
#include "support/ok.hpp"
#include "support/temp_env.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kolvex::cache::testing {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The store's clock reads this (ms); tests move it by hand.
    std::atomic<std::int64_t> m_now { 1'700'000'000'000 };
    std::optional<::kolvex::testing::TempDir> m_temp;
    std::filesystem::path m_dir;
    std::shared_ptr<Db> m_db;

    Db& db() { return *m_db; }
};

using ::kolvex::testing::ok;

// "worklog_id c=client issue_id/issue_key @start+duration 'comment' state" per row, by worklog id;
// an absent value shows as "-".
std::vector<std::string> dump_worklogs(Db& db);

// "#id op key i=issue_id/issue_key w=worklog_id l=local_worklog_id n=new_issue_id/new_issue_key
// o=old_issue_key @start+duration 'comment' status" per row, in queue order.
std::vector<std::string> dump_queue(Db& db);

std::optional<std::string> setting(Db& db, std::string const& key);

// Runs one statement that the operations under test do not offer (fixtures of odd rows).
void exec_sql(Db& db, std::string const& sql);

} // namespace kolvex::cache::testing
