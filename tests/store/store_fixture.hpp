#pragma once
// Shared helpers of the store suite: a temporary folder per test and raw SQL access to a file,
// for building older forms of the store and inspecting what open_db made of them.

#include "cache/db.hpp"
#include "support/temp_env.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kolvex::cache::testing {

using ::kolvex::testing::TempDir;

// A plain connection to a file, outside the store, as an older program version would have used.
class RawFile {
public:
    explicit RawFile(std::filesystem::path const& file)
    {
        std::filesystem::create_directories(file.parent_path());
        if (sqlite3_open(file.c_str(), &m_connection) != SQLITE_OK)
            std::abort();
    }
    ~RawFile() { sqlite3_close(m_connection); }
    RawFile(RawFile const&) = delete;
    RawFile& operator=(RawFile const&) = delete;

    void exec(std::string const& sql)
    {
        char* message = nullptr;
        int rc = sqlite3_exec(m_connection, sql.c_str(), nullptr, nullptr, &message);
        ASSERT_EQ(rc, SQLITE_OK) << (message ? message : "") << "\nin: " << sql;
    }

private:
    sqlite3* m_connection { nullptr };
};

// Every row of a query as one text, cells joined by "|" ("NULL" for a NULL), for whole-row checks.
inline std::vector<std::string> rows(Db& db, std::string const& sql)
{
    auto guard = db.lock();
    auto statement = guard.prepare(sql);
    EXPECT_TRUE(statement.has_value()) << (statement ? "" : statement.error().text());
    std::vector<std::string> out;
    if (!statement)
        return out;
    while (true) {
        auto row = statement->step();
        EXPECT_TRUE(row.has_value()) << (row ? "" : row.error().text());
        if (!row || !*row)
            break;
        std::string line;
        for (int column = 0; column < statement->column_count(); ++column) {
            if (column)
                line += "|";
            if (statement->is_null(column))
                line += "NULL";
            else if (auto number = statement->int64(column))
                line += std::to_string(*number);
            else if (auto text = statement->text(column))
                line += *text;
            else
                line += "?";
        }
        out.push_back(line);
    }
    return out;
}

inline std::shared_ptr<Db> open_at(std::filesystem::path const& file)
{
    auto db = open_db(file);
    EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().text());
    return db ? db.value() : nullptr;
}

} // namespace kolvex::cache::testing
