#pragma once
// The store's thin layer over SQLite: the error type of every store operation, a prepared
// statement with numbered-parameter binding and strict typed column readers, and scripts.
//
// Every value that reaches SQL goes through bind(); no outside text is ever spliced into SQL
// text. Statements are compiled per call and finalised when the Statement goes away, except the
// ones the connection keeps for its frequent reads (Db::Guard::prepare_kept): a Statement lends
// such a statement and resets it when it goes away.
//
// A Statement is only made through an open connection (Db::Guard::prepare in cache/db.hpp),
// so it is always used under the store lock. That connection is in multi-thread mode (no mutex
// of its own), which the column readers rely on.

#include "common/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace kolvex::cache {

// The error of a store operation. `code` is SQLite's extended result code, or 0 for a failure of
// the file system or of the store's own checks; `message` is the text to show, which carries the
// database library's (or file system's) own message.
struct StoreError {
    int code { 0 };
    std::string message;

    std::string const& text() const { return message; }
    bool operator==(StoreError const&) const = default;
};

template<typename T>
using StoreResult = Result<T, StoreError>;

// The error for the connection's most recent failure, with `what` as its context when given
// ("what: library message").
StoreError last_error(sqlite3* connection, int code, std::string_view what = {});

// One prepared statement. Parameters are numbered from 1 (?1, ?2, ...).
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(Statement const&) = delete;
    Statement& operator=(Statement const&) = delete;
    ~Statement();

    static StoreResult<Statement> prepare(sqlite3* connection, std::string_view sql);
    // The same for a statement the connection keeps for its lifetime (compiled for long use).
    static StoreResult<Statement> prepare_persistent(sqlite3* connection, std::string_view sql);
    // A Statement that lends `statement`, which stays its owner's: when the Statement goes away the
    // statement is reset (its read ended, its bindings cleared) and `in_use` set back to false.
    static Statement lend(sqlite3* connection, sqlite3_stmt* statement, bool& in_use);
    // Gives up the statement without finalising it (for its new owner); none when lent.
    sqlite3_stmt* release();

    StoreResult<void> bind(int index, std::int64_t value);
    StoreResult<void> bind(int index, std::string_view value);
    StoreResult<void> bind(int index, std::nullptr_t);
    StoreResult<void> bind(int index, std::nullopt_t) { return bind(index, nullptr); }
    StoreResult<void> bind(int index, char const* value) { return bind(index, std::string_view(value)); }
    StoreResult<void> bind(int index, std::string const& value) { return bind(index, std::string_view(value)); }
    StoreResult<void> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    StoreResult<void> bind(int index, std::uint32_t value) { return bind(index, static_cast<std::int64_t>(value)); }
    template<typename T>
    StoreResult<void> bind(int index, std::optional<T> const& value)
    {
        if (!value)
            return bind(index, nullptr);
        return bind(index, *value);
    }

    // Binds the arguments to ?1, ?2, ... in order.
    template<typename... Args>
    StoreResult<void> bind_all(Args const&... args)
    {
        StoreResult<void> result;
        if constexpr (sizeof...(Args) > 0) {
            int index = 0;
            (void)((result = bind(++index, args), result.has_value()) && ...);
        }
        return result;
    }

    // Runs one step: true when a row is ready to read, false when the statement is done.
    StoreResult<bool> step();
    // Runs the statement to its end, ignoring any rows.
    StoreResult<void> run();
    // Back to the start, bindings kept, so the statement can run again.
    StoreResult<void> reset();

    // Strict readers of the current row's columns (numbered from 0): the value must have the
    // column's storage class; a NULL is accepted only by the optional readers. A value of
    // another type is an error, never a silent conversion.
    StoreResult<std::int64_t> int64(int column) const;
    StoreResult<std::optional<std::int64_t>> optional_int64(int column) const;
    StoreResult<std::string> text(int column) const;
    StoreResult<std::optional<std::string>> optional_text(int column) const;
    // The same without a copy: the text stays valid until the next step, reset or read of the
    // same column as another type.
    StoreResult<std::string_view> text_view(int column) const;
    StoreResult<std::optional<std::string_view>> optional_text_view(int column) const;
    bool is_null(int column) const;
    int column_count() const;

    std::string_view sql() const;

private:
    Statement(sqlite3* connection, sqlite3_stmt* statement);
    static StoreResult<Statement> prepare_with(sqlite3* connection, std::string_view sql, unsigned flags);
    void let_go();
    StoreError column_type_error(int column, std::string_view expected) const;
    sqlite3_value* value(int column) const;

    sqlite3* m_connection { nullptr };
    sqlite3_stmt* m_statement { nullptr };
    bool* m_lent_in_use { nullptr }; // set while the statement is lent
};

// A LIKE pattern that matches any text containing `text` literally, for use with ESCAPE '\':
// the wildcards "%" and "_" and the escape character itself lose their meaning.
std::string like_contains_pattern(std::string_view text);

// Runs a script of one or more statements that take no parameters (schema scripts, BEGIN,
// COMMIT). Never used with outside text.
StoreResult<void> exec_script(sqlite3* connection, std::string_view script);

} // namespace kolvex::cache
