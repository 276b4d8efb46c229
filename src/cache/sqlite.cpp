#include "cache/sqlite.hpp"

#include "common/crash_points.hpp"

#include <sqlite3.h>

#include <climits>
#include <string>

namespace kolvex::cache {

StoreError last_error(sqlite3* connection, int code, std::string_view what)
{
    std::string message;
    if (!what.empty()) {
        message.append(what);
        message.append(": ");
    }
    // The connection's message belongs to its latest failure; without a connection only the
    // code's generic text is known.
    if (connection && sqlite3_extended_errcode(connection) == code)
        message.append(sqlite3_errmsg(connection));
    else
        message.append(sqlite3_errstr(code));
    return StoreError { code, std::move(message) };
}

Statement::Statement(sqlite3* connection, sqlite3_stmt* statement)
    : m_connection(connection)
    , m_statement(statement)
{
}

Statement::Statement(Statement&& other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr))
    , m_statement(std::exchange(other.m_statement, nullptr))
    , m_lent_in_use(std::exchange(other.m_lent_in_use, nullptr))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        let_go();
        m_connection = std::exchange(other.m_connection, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
        m_lent_in_use = std::exchange(other.m_lent_in_use, nullptr);
    }
    return *this;
}

Statement::~Statement()
{
    let_go();
}

void Statement::let_go()
{
    if (!m_lent_in_use) {
        sqlite3_finalize(m_statement);
        return;
    }
    // A statement stopped before its end would keep its read open (and the file's shared lock)
    // until it runs again.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    *m_lent_in_use = false;
    m_lent_in_use = nullptr;
}

Statement Statement::lend(sqlite3* connection, sqlite3_stmt* statement, bool& in_use)
{
    Statement lent(connection, statement);
    lent.m_lent_in_use = &in_use;
    in_use = true;
    return lent;
}

sqlite3_stmt* Statement::release()
{
    if (m_lent_in_use)
        return nullptr;
    m_connection = nullptr;
    return std::exchange(m_statement, nullptr);
}

StoreResult<Statement> Statement::prepare(sqlite3* connection, std::string_view sql)
{
    return prepare_with(connection, sql, 0);
}

StoreResult<Statement> Statement::prepare_persistent(sqlite3* connection, std::string_view sql)
{
    return prepare_with(connection, sql, SQLITE_PREPARE_PERSISTENT);
}

StoreResult<Statement> Statement::prepare_with(sqlite3* connection, std::string_view sql, unsigned flags)
{
    if (sql.size() > static_cast<std::size_t>(INT_MAX))
        return make_error(StoreError { SQLITE_TOOBIG, "statement too long" });
    sqlite3_stmt* statement = nullptr;
    char const* tail = nullptr;
    int rc = sqlite3_prepare_v3(connection, sql.data(), static_cast<int>(sql.size()), flags, &statement, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        return make_error(last_error(connection, rc));
    }
    if (!statement)
        return make_error(StoreError { SQLITE_MISUSE, "empty statement" });
    Statement result(connection, statement);
    // One statement per Statement: trailing SQL would silently never run.
    for (; tail && *tail; ++tail) {
        if (*tail != ' ' && *tail != '\n' && *tail != '\t' && *tail != '\r' && *tail != ';')
            return make_error(StoreError { SQLITE_MISUSE, "more than one statement in: " + std::string(sql) });
    }
    return result;
}

StoreResult<void> Statement::bind(int index, std::int64_t value)
{
    int rc = sqlite3_bind_int64(m_statement, index, value);
    if (rc != SQLITE_OK)
        return make_error(last_error(m_connection, rc, "bind"));
    return {};
}

StoreResult<void> Statement::bind(int index, std::string_view value)
{
    int rc = sqlite3_bind_text64(m_statement, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        return make_error(last_error(m_connection, rc, "bind"));
    return {};
}

StoreResult<void> Statement::bind(int index, std::nullptr_t)
{
    int rc = sqlite3_bind_null(m_statement, index);
    if (rc != SQLITE_OK)
        return make_error(last_error(m_connection, rc, "bind"));
    return {};
}

namespace {

// "store: " and the statement's first four words: enough to tell the crash points apart in a trace.
std::string crash_label(std::string_view sql)
{
    std::string label = "store:";
    int words = 0;
    std::size_t at = 0;
    while (words < 4 && at < sql.size()) {
        auto start = sql.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos)
            break;
        auto end = sql.find_first_of(" \t\r\n(", start);
        if (end == start)
            end = start + 1;
        label += ' ';
        label += sql.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        at = end == std::string_view::npos ? sql.size() : end;
        ++words;
    }
    return label;
}

} // namespace

StoreResult<bool> Statement::step()
{
    int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        // A write that committed on its own is a place where a crash leaves the file as it is now.
        if (crash::armed() && !sqlite3_stmt_readonly(m_statement) && sqlite3_get_autocommit(m_connection))
            crash::point(crash_label(sql()));
        return false;
    }
    return make_error(last_error(m_connection, rc));
}

StoreResult<void> Statement::run()
{
    while (TRY(step())) {
    }
    return {};
}

StoreResult<void> Statement::reset()
{
    int rc = sqlite3_reset(m_statement);
    if (rc != SQLITE_OK)
        return make_error(last_error(m_connection, rc));
    return {};
}

StoreError Statement::column_type_error(int column, std::string_view expected) const
{
    char const* name = sqlite3_column_name(m_statement, column);
    std::string message = "column ";
    message += name ? name : std::to_string(column);
    message += " is not ";
    message += expected;
    return StoreError { SQLITE_MISMATCH, std::move(message) };
}

// A column is read through its value: one call into the statement per column instead of one per
// question asked of it (type, text, length), which was most of the cost of reading a month of
// rows. SQLite lets a column's value be read so only on a connection without a mutex of its own:
// the store's, which is opened in multi-thread mode (its own lock keeps it to one thread at a
// time).
sqlite3_value* Statement::value(int column) const
{
    return sqlite3_column_value(m_statement, column);
}

bool Statement::is_null(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

int Statement::column_count() const
{
    return sqlite3_column_count(m_statement);
}

StoreResult<std::int64_t> Statement::int64(int column) const
{
    auto* read = value(column);
    if (sqlite3_value_type(read) != SQLITE_INTEGER)
        return make_error(column_type_error(column, "an integer"));
    return static_cast<std::int64_t>(sqlite3_value_int64(read));
}

StoreResult<std::optional<std::int64_t>> Statement::optional_int64(int column) const
{
    auto* read = value(column);
    auto const type = sqlite3_value_type(read);
    if (type == SQLITE_NULL)
        return std::optional<std::int64_t> {};
    if (type != SQLITE_INTEGER)
        return make_error(column_type_error(column, "an integer"));
    return std::optional<std::int64_t> { static_cast<std::int64_t>(sqlite3_value_int64(read)) };
}

StoreResult<std::string> Statement::text(int column) const
{
    return std::string(TRY(text_view(column)));
}

namespace {

// A TEXT value's bytes (UTF-8: the text form of the value).
std::string_view text_of(sqlite3_value* value)
{
    auto const* bytes = sqlite3_value_text(value);
    int const size = sqlite3_value_bytes(value);
    return bytes ? std::string_view(reinterpret_cast<char const*>(bytes), static_cast<std::size_t>(size)) : std::string_view();
}

} // namespace

StoreResult<std::string_view> Statement::text_view(int column) const
{
    auto* read = value(column);
    if (sqlite3_value_type(read) != SQLITE_TEXT)
        return make_error(column_type_error(column, "text"));
    return text_of(read);
}

StoreResult<std::optional<std::string_view>> Statement::optional_text_view(int column) const
{
    auto* read = value(column);
    auto const type = sqlite3_value_type(read);
    if (type == SQLITE_NULL)
        return std::optional<std::string_view> {};
    if (type != SQLITE_TEXT)
        return make_error(column_type_error(column, "text"));
    return std::optional<std::string_view> { text_of(read) };
}

StoreResult<std::optional<std::string>> Statement::optional_text(int column) const
{
    auto text = TRY(optional_text_view(column));
    if (!text)
        return std::optional<std::string> {};
    return std::optional<std::string> { std::string(*text) };
}

std::string_view Statement::sql() const
{
    char const* text = sqlite3_sql(m_statement);
    return text ? std::string_view(text) : std::string_view();
}

std::string like_contains_pattern(std::string_view text)
{
    std::string pattern;
    pattern.reserve(text.size() + 2);
    pattern += '%';
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

StoreResult<void> exec_script(sqlite3* connection, std::string_view script)
{
    std::string owned(script);
    char* message = nullptr;
    int rc = sqlite3_exec(connection, owned.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        return make_error(StoreError { rc, std::move(text) });
    }
    return {};
}

} // namespace kolvex::cache
