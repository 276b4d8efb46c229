/*
 * Checks how a statement hands out column values and how the store lends prepared statements
 * again. The reader tests run small SELECTs without a table and turn each result into a string, so
 * that values, NULL and type errors compare alike. The query_kept tests give the same SQL text
 * repeatedly and check that bindings, position and columns do not carry over from an earlier loan.
 */
#include "store_fixture.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace kolvex::cache::testing {
namespace {

// What each reader makes of one value: its text, "NULL" for none, or "error" for the type error.
struct Read {
    std::string int64;
    std::string optional_int64;
    std::string text;
    std::string optional_text;
};

// The last branch takes the optional text types, both view and string. A selected text 'error' or
// 'NULL' could not be told from the markers, so the cases below must not use either.
template<typename T>
std::string shown(StoreResult<T> const& read)
{
    if (read.is_error())
        return "error";
    auto const& value = read.value();
    if constexpr (std::is_same_v<T, std::int64_t>) {
        return std::to_string(value);
    } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
        return value ? std::to_string(*value) : "NULL";
    } else if constexpr (std::is_same_v<T, std::string_view> || std::is_same_v<T, std::string>) {
        return std::string(value);
    } else {
        return value ? std::string(*value) : "NULL";
    }
}

TEST(StoreStatement, TheStoresConnectionHasNoMutexOfItsOwn)
{
    // The column readers read values in the way SQLite allows only without one.
    TempDir dir;
    auto db = open_at(dir.path() / "store.db");
    ASSERT_TRUE(db);
    auto guard = db->lock();
    // With no mutex SQLite does not serialise calls on this connection itself, so they have to be
    // made while the guard from db->lock() is held.
    EXPECT_EQ(sqlite3_db_mutex(guard.connection()), nullptr);
}

TEST(StoreStatement, ColumnReadersTakeOnlyTheirOwnTypeAndNeverConvert)
{
    TempDir dir;
    auto db = open_at(dir.path() / "store.db");
    ASSERT_TRUE(db);
    struct Case {
        char const* select;
        Read read;
    };
    // The number is the smallest 64-bit integer, to show the full range is read. The text '42'
    // looks like a number yet stays text, NULL suits only the optional readers, and a real or a
    // blob suits none of them.
    for (auto const& c : std::initializer_list<Case> {
             { "SELECT 42", { "42", "42", "error", "error" } },
             { "SELECT -9223372036854775808", { "-9223372036854775808", "-9223372036854775808", "error", "error" } },
             { "SELECT 'forty-two'", { "error", "error", "forty-two", "forty-two" } },
             { "SELECT '42'", { "error", "error", "42", "42" } },
             { "SELECT ''", { "error", "error", "", "" } },
             { "SELECT 'caf' || char(233) || ' ' || char(0x1F600)", { "error", "error", "café 😀", "café 😀" } },
             { "SELECT NULL", { "error", "NULL", "error", "NULL" } },
             { "SELECT 4.5", { "error", "error", "error", "error" } },
             { "SELECT x'00ff'", { "error", "error", "error", "error" } },
         }) {
        auto guard = db->lock();
        auto statement = guard.prepare(c.select);
        ASSERT_TRUE(statement.has_value()) << c.select;
        ASSERT_TRUE(statement->step().value()) << c.select;
        // Every reader on the same row: a failed read leaves the value as it was for the next.
        Read read { shown(statement->int64(0)), shown(statement->optional_int64(0)), shown(statement->text_view(0)),
            shown(statement->optional_text_view(0)) };
        EXPECT_EQ(read.int64, c.read.int64) << c.select;
        EXPECT_EQ(read.optional_int64, c.read.optional_int64) << c.select;
        EXPECT_EQ(read.text, c.read.text) << c.select;
        EXPECT_EQ(read.optional_text, c.read.optional_text) << c.select;
        // text and optional_text must agree with their view forms, so they share the same expected
        // strings.
        EXPECT_EQ(shown(statement->text(0)), c.read.text) << c.select;
        EXPECT_EQ(shown(statement->optional_text(0)), c.read.optional_text) << c.select;
        // Read again after the text readers: a number still reads as the number.
        EXPECT_EQ(shown(statement->int64(0)), c.read.int64) << c.select;
    }
}

TEST(StoreStatement, AWrongTypeNamesTheColumn)
{
    TempDir dir;
    auto db = open_at(dir.path() / "store.db");
    ASSERT_TRUE(db);
    auto guard = db->lock();
    auto statement = guard.prepare("SELECT 1 AS amount, 'x' AS label");
    ASSERT_TRUE(statement.has_value());
    ASSERT_TRUE(statement->step().value());
    // The name in the message is the alias given in the SELECT. The optional readers report it
    // too, as they excuse only NULL, not a wrong type.
    EXPECT_EQ(statement->text_view(0).error().text(), "column amount is not text");
    EXPECT_EQ(statement->optional_text_view(0).error().text(), "column amount is not text");
    EXPECT_EQ(statement->int64(1).error().text(), "column label is not an integer");
    EXPECT_EQ(statement->optional_int64(1).error().text(), "column label is not an integer");
}

// The x of every row a statement gives, stepped to its end.
std::vector<std::int64_t> all_x(Statement& statement)
{
    // Collects from the statement's present place, so rows stepped over before the call are not in
    // the result.
    std::vector<std::int64_t> out;
    while (statement.step().value())
        out.push_back(statement.int64(0).value());
    return out;
}

TEST(StoreStatement, AKeptStatementIsLentWithItsOwnBindingsAndEndsItsReadWhenDropped)
{
    TempDir dir;
    auto const file = dir.path() / "store.db";
    auto db = open_at(file);
    ASSERT_TRUE(db);
    constexpr char const* SQL = "SELECT x FROM numbers WHERE x >= ?1 ORDER BY x";
    {
        auto guard = db->lock();
        ASSERT_TRUE(guard.exec("CREATE TABLE numbers (x INTEGER); INSERT INTO numbers VALUES (1), (2), (3)").has_value());
        // Declared after the guard, so it is dropped first, while the lock is still held.
        auto first = guard.query_kept(SQL, 2);
        ASSERT_TRUE(first.has_value());
        // Dropped after its first row, before its end.
        ASSERT_TRUE(first->step().value());
        EXPECT_EQ(first->int64(0).value(), 2);
    }
    // No read of the store is left open: another program's write does not wait for it.
    RawFile other(file);
    other.exec("INSERT INTO numbers VALUES (4)");

    auto guard = db->lock();
    // Bound to 3 although the last loan was bound to 2 and stopped in the middle. The result
    // further down, 3 and 4, shows a new binding and a fresh start.
    auto again = guard.query_kept(SQL, 3);
    ASSERT_TRUE(again.has_value());
    // While it is lent, the same text gives a statement of its own, which reads on its own.
    auto inner = guard.query_kept(SQL, 1);
    ASSERT_TRUE(inner.has_value());
    // The inner one is read to its end before the outer one begins. If both shared one statement,
    // the outer would have lost its binding or its place. The 4 is the row written through the
    // other connection.
    EXPECT_EQ(all_x(*inner), (std::vector<std::int64_t> { 1, 2, 3, 4 }));
    EXPECT_EQ(all_x(*again), (std::vector<std::int64_t> { 3, 4 }));
}

TEST(StoreStatement, AKeptStatementFollowsChangesOfTheSchema)
{
    TempDir dir;
    auto db = open_at(dir.path() / "store.db");
    ASSERT_TRUE(db);
    // SELECT * makes the columns depend on the table at the time of the read, so a stale statement
    // would show in the column count.
    constexpr char const* SQL = "SELECT * FROM numbers ORDER BY x";
    auto guard = db->lock();
    ASSERT_TRUE(guard.exec("CREATE TABLE numbers (x INTEGER); INSERT INTO numbers VALUES (1)").has_value());
    {
        // The block gives the statement back before the schema changes. SQLite refuses to drop a
        // table while a read on the same connection is still open.
        auto read = guard.query_kept(SQL);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->column_count(), 1);
        EXPECT_EQ(all_x(*read), (std::vector<std::int64_t> { 1 }));
    }
    ASSERT_TRUE(guard.exec("ALTER TABLE numbers ADD COLUMN label TEXT").has_value());
    {
        auto read = guard.query_kept(SQL);
        ASSERT_TRUE(read.has_value());
        // SQLite prepares a statement anew during its first step after a schema change, so the
        // count is asked for only after stepping.
        ASSERT_TRUE(read->step().value());
        EXPECT_EQ(read->column_count(), 2);
    }
    ASSERT_TRUE(guard.exec("DROP TABLE numbers; CREATE TABLE numbers (x INTEGER, y INTEGER); "
                           "INSERT INTO numbers VALUES (7, 8)")
                    .has_value());
    auto read = guard.query_kept(SQL);
    ASSERT_TRUE(read.has_value());
    // The new table has the old name and two columns. Column 0 is still x, so the read gives 7 and
    // not the 1 of the dropped table.
    EXPECT_EQ(all_x(*read), (std::vector<std::int64_t> { 7 }));
}

} // namespace
} // namespace kolvex::cache::testing
