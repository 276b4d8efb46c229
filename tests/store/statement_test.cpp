#include "store_fixture.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>

namespace kolvex::cache::testing {
namespace {

// What each reader makes of one value: its text, "NULL" for none, or "error" for the type error.
struct Read {
    std::string int64;
    std::string optional_int64;
    std::string text;
    std::string optional_text;
};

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
    EXPECT_EQ(statement->text_view(0).error().text(), "column amount is not text");
    EXPECT_EQ(statement->optional_text_view(0).error().text(), "column amount is not text");
    EXPECT_EQ(statement->int64(1).error().text(), "column label is not an integer");
    EXPECT_EQ(statement->optional_int64(1).error().text(), "column label is not an integer");
}

} // namespace
} // namespace kolvex::cache::testing
