#include "commands/refresh_cache.hpp"

#include "cache/settings.hpp"
#include "commands/command_table.hpp"
#include "commands/epic_rules.hpp"
#include "commands/issue_dto.hpp"
#include "commands/jira_client.hpp"
#include "jira/records.hpp"
#include "jira/strict_json.hpp"

#include <array>
#include <chrono>
#include <limits>

namespace kolvex::commands {

namespace {

Json optional_json(std::optional<std::string> const& value)
{
    return value ? Json(*value) : Json(nullptr);
}

// The row fields in the order of the array form.
enum class Field { Text,
    Integer };
struct RowField {
    std::string_view key;
    Field kind;
    bool required;
};
constexpr std::array<RowField, 16> ROW_FIELDS { {
    { "issueKey", Field::Text, true },
    { "issueId", Field::Text, true },
    { "summary", Field::Text, true },
    { "statusCategory", Field::Text, false },
    { "priorityOrder", Field::Integer, false },
    { "assigneeEmail", Field::Text, false },
    { "assigneeAccountId", Field::Text, false },
    { "parentKey", Field::Text, false },
    { "parentSummary", Field::Text, false },
    { "issueType", Field::Text, false },
    { "timeSpent", Field::Integer, false },
    { "aggregateTimeSpent", Field::Integer, false },
    { "timeOriginalEstimate", Field::Integer, false },
    { "timeEstimate", Field::Integer, false },
    { "epicKey", Field::Text, false },
    { "epicSummary", Field::Text, false },
} };

Result<std::optional<std::string>, std::string> read_text(Json const* value)
{
    if (!value || value->is_null())
        return std::optional<std::string> {};
    if (!value->is_string())
        return make_error(type_mismatch(*value, "a string"));
    return std::optional<std::string> { value->get<std::string>() };
}

Result<std::optional<std::int64_t>, std::string> read_integer(Json const* value)
{
    if (!value || value->is_null())
        return std::optional<std::int64_t> {};
    if (value->is_number_unsigned()) {
        if (value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return make_error(std::string("invalid value: integer out of range, expected i64"));
        return std::optional<std::int64_t> { static_cast<std::int64_t>(value->get<std::uint64_t>()) };
    }
    if (value->is_number_integer())
        return std::optional<std::int64_t> { value->get<std::int64_t>() };
    return make_error(type_mismatch(*value, "i64"));
}

// Fills the row from the values found for each field (null where a field is absent).
Result<cache::IssueUpsert, std::string> row_from_values(std::array<Json const*, 16> const& values)
{
    std::array<std::optional<std::string>, 16> texts;
    std::array<std::optional<std::int64_t>, 16> integers;
    for (std::size_t i = 0; i < ROW_FIELDS.size(); ++i) {
        auto const& field = ROW_FIELDS[i];
        if (field.required && (!values[i] || values[i]->is_null())) {
            if (!values[i])
                return make_error("missing field `" + std::string(field.key) + "`");
            return make_error(type_mismatch(*values[i], "a string"));
        }
        if (field.kind == Field::Text) {
            auto text = read_text(values[i]);
            if (text.is_error())
                return make_error("field `" + std::string(field.key) + "`: " + text.error());
            texts[i] = text.release_value();
        } else {
            auto integer = read_integer(values[i]);
            if (integer.is_error())
                return make_error("field `" + std::string(field.key) + "`: " + integer.error());
            integers[i] = integer.release_value();
        }
    }
    cache::IssueUpsert row;
    row.issue_key = std::move(*texts[0]);
    row.issue_id = std::move(*texts[1]);
    row.summary = std::move(*texts[2]);
    row.status_category = std::move(texts[3]);
    row.priority_order = integers[4];
    row.assignee_email = std::move(texts[5]);
    row.assignee_account_id = std::move(texts[6]);
    row.parent_key = std::move(texts[7]);
    row.parent_summary = std::move(texts[8]);
    row.issue_type = std::move(texts[9]);
    row.time_spent = integers[10];
    row.aggregate_time_spent = integers[11];
    row.time_original_estimate = integers[12];
    row.time_estimate = integers[13];
    row.epic_key = std::move(texts[14]);
    row.epic_summary = std::move(texts[15]);
    return row;
}

} // namespace

Json to_json(SyncStatus const& status)
{
    Json object = Json::object();
    object["isSyncing"] = status.is_syncing;
    object["lastSyncedAt"] = status.last_synced_at ? Json(*status.last_synced_at) : Json(nullptr);
    object["cachedCount"] = status.cached_count;
    object["error"] = optional_json(status.error);
    return object;
}

void reset_sync_status(Guarded<SyncStatus>& status)
{
    status.with([](SyncStatus& s) {
        auto const running = s.running_refreshes;
        s = SyncStatus {};
        s.running_refreshes = running;
    });
}

Json to_json(SyncProgressEvent const& event)
{
    Json object = Json::object();
    object["synced"] = event.synced;
    object["done"] = event.done;
    object["error"] = optional_json(event.error);
    return object;
}

cache::IssueUpsert issue_upsert_from_jql(jira::JqlIssue const& issue)
{
    auto const& fields = issue.fields;
    cache::IssueUpsert row;
    copy_jql_issue_fields(issue, row);
    if (fields.priority)
        row.priority_order = priority_order(fields.priority->name);
    if (fields.assignee) {
        row.assignee_email = fields.assignee->email_address;
        row.assignee_account_id = fields.assignee->account_id;
    }
    if (fields.parent) {
        row.parent_key = fields.parent->key;
        row.parent_summary = fields.parent->fields.summary;
    }
    return row;
}

Result<cache::IssueUpsert, std::string> read_issue_cache_row(Json const& row, RepeatedInRow const& repeated)
{
    std::array<Json const*, 16> values {};
    if (row.is_array()) {
        if (row.size() != ROW_FIELDS.size())
            return make_error(
                "invalid length " + std::to_string(row.size()) + ", expected struct IssueCacheRow with 16 elements");
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = &row[i];
        return row_from_values(values);
    }
    if (!row.is_object())
        return make_error(type_mismatch(row, "struct IssueCacheRow"));
    // Walk the members themselves rather than look keys up, so that a key the object carries twice
    // is seen; unknown keys are skipped.
    for (auto const& [key, value] : row.items()) {
        for (std::size_t i = 0; i < ROW_FIELDS.size(); ++i) {
            if (ROW_FIELDS[i].key != key)
                continue;
            if (values[i] || (repeated && repeated(key)))
                return make_error("duplicate field `" + std::string(key) + "`");
            values[i] = &value;
        }
    }
    return row_from_values(values);
}

Result<std::vector<cache::IssueUpsert>, std::string> read_issue_cache_rows(Json const& rows,
    std::function<bool(std::size_t row, std::string_view key)> const& repeated)
{
    if (!rows.is_array())
        return make_error(type_mismatch(rows, "a sequence"));
    std::vector<cache::IssueUpsert> read;
    read.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        RepeatedInRow repeated_here;
        if (repeated)
            repeated_here = [&repeated, i](std::string_view key) { return repeated(i, key); };
        auto row = read_issue_cache_row(rows[i], repeated_here);
        if (row.is_error())
            return make_error("row " + std::to_string(i) + ": " + row.error());
        read.push_back(row.release_value());
    }
    return read;
}

namespace {

// Stores one page's rows. One transaction for the page: committing each row on its own costs a
// disk sync per issue, which would make a large refresh wait on the disk rather than on Jira. If
// the transaction fails, each row is tried on its own, so that one row the store refuses does not
// cost the others; a row that still fails is dropped (the issue counts as handled all the same).
void store_page(cache::Db& db, std::vector<cache::IssueUpsert> const& rows)
{
    if (cache::upsert_issues(db, rows).has_value())
        return;
    for (auto const& row : rows)
        (void)cache::upsert_issue(db, row);
}

// One running refresh as the shared status counts it. Refreshes may overlap (nothing refuses a
// second one), so the status shows "not syncing" only once the last of them has ended. A refresh
// that ends without `finish` (an exception, or its task dropped at shutdown) still stops counting.
class RunningRefresh {
public:
    explicit RunningRefresh(Guarded<SyncStatus>& status)
        : m_status(status)
    {
        m_status.with([](SyncStatus& s) {
            ++s.running_refreshes;
            s.is_syncing = true;
            s.error.reset();
        });
    }
    RunningRefresh(RunningRefresh const&) = delete;
    RunningRefresh& operator=(RunningRefresh const&) = delete;
    ~RunningRefresh()
    {
        if (m_running)
            finish([](SyncStatus&) {});
    }

    // Ends this refresh and records its outcome with `update`, in one hold of the status lock.
    template<typename F>
    void finish(F&& update)
    {
        m_running = false;
        m_status.with([&](SyncStatus& s) {
            if (s.running_refreshes > 0)
                --s.running_refreshes;
            s.is_syncing = s.running_refreshes > 0;
            update(s);
        });
    }

private:
    Guarded<SyncStatus>& m_status;
    bool m_running { true };
};

// Pages through every issue of REFRESH_JQL into the cache, one message on the caller's channel per
// page fetched (the last with "done" true), until a page ends the walk or `issueLimit` issues were
// handled. A failed page ends the refresh with its error; what earlier pages stored stays.
asio::awaitable<CmdResult> refresh_cache(AppContext& app, Args args)
{
    auto channel = args.channel("onEvent");
    if (channel.is_error())
        co_return make_error(channel.error());
    auto limit = args.opt<std::uint32_t>("issueLimit");
    if (limit.is_error())
        co_return make_error(limit.error());
    auto const issue_limit = limit.value();
    auto const reached_limit = [&](std::uint32_t count) { return issue_limit && count >= *issue_limit; };
    // A page of the caller's that is gone (the page was closed) does not stop the refresh.
    auto const report = [&channel](std::uint32_t synced, bool done, std::optional<std::string> error) {
        (void)channel.value().send(to_json(SyncProgressEvent { synced, done, std::move(error) }));
    };

    RunningRefresh running(app.sync_status);

    auto client = co_await offload(app.runtime, [&app] { return get_jira_client(app); });
    if (client.is_error()) {
        running.finish([&](SyncStatus& status) {
            status.error = client.error();
            report(0, true, client.error());
        });
        co_return make_error(client.error());
    }

    std::optional<std::string> token;
    std::uint32_t count = 0;
    for (;;) {
        auto page = co_await offload(app.runtime, [&client, &token] {
            return client.value().fetch_issues_page(REFRESH_JQL, token);
        });
        if (page.is_error()) {
            auto text = page.error().text();
            app.shell.report_error("refresh_cache failed: " + text);
            report(count, true, text);
            std::uint32_t cached = 0;
            if (app.db) {
                auto counted = cache::get_issue_count(*app.db);
                cached = counted.has_value() ? counted.value() : 0;
            }
            running.finish([&](SyncStatus& status) {
                status.cached_count = cached;
                status.error = text;
            });
            co_return make_error(text);
        }

        // The pause between pages runs from the page's arrival, so the page's own storing happens
        // inside it instead of adding to it.
        auto const next_fetch_at = std::chrono::steady_clock::now() + app.timings.page_pause;
        auto const& issues = page.value().issues;
        std::vector<cache::IssueUpsert> rows;
        rows.reserve(issues.size());
        for (auto const& issue : issues) {
            if (reached_limit(count))
                break;
            rows.push_back(issue_upsert_from_jql(issue));
            ++count;
        }
        if (!rows.empty() && app.db)
            co_await offload(app.runtime, [&app, &rows] { store_page(*app.db, rows); });

        bool const done = reached_limit(count) || !page.value().next_page_token || issues.empty();
        report(count, done, std::nullopt);
        if (done) {
            auto const now = app.clock.now_ms();
            if (app.db) {
                (void)cache::set_setting(*app.db, LAST_SYNCED_AT_SETTING, std::to_string(now));
                (void)cache::set_setting(*app.db, LAST_CACHED_COUNT_SETTING, std::to_string(count));
            }
            running.finish([&](SyncStatus& status) {
                status.last_synced_at = now;
                status.cached_count = count;
                status.error.reset();
            });
            co_return Json(nullptr);
        }
        token = std::move(page.value().next_page_token);
        auto const wait = std::chrono::ceil<std::chrono::milliseconds>(next_fetch_at - std::chrono::steady_clock::now());
        if (wait.count() > 0)
            co_await sleep_for(wait);
    }
}

CmdResult get_sync_status(AppContext& app, Args&)
{
    return to_json(app.sync_status.get());
}

// Rows come from the pages, which set the rank and the epic themselves; nothing is derived here.
// The whole batch is read first, so a row that cannot be read stores nothing; a row the store
// refuses is skipped and the next one follows. One transaction for the batch keeps this main-thread
// command from waiting on a disk sync per row.
CmdResult upsert_issues_batch(AppContext& app, Args& args)
{
    auto rows_json = TRY(args.req_json("issues"));
    // A key given twice in a row fails the call: the text the bridge parsed says where it was.
    auto rows = read_issue_cache_rows(rows_json, [&args](std::size_t row, std::string_view key) {
        return args.is_repeated(jira::pointer_append("/issues/" + std::to_string(row), key));
    });
    if (rows.is_error())
        return make_error(args.invalid("issues", rows.error()));
    if (!app.db)
        return make_error(std::string("the local store is not open"));
    store_page(*app.db, rows.value());
    return Json(nullptr);
}

} // namespace

} // namespace kolvex::commands

KOLVEX_REGISTER_COMMANDS(refresh_cache_commands, [](kolvex::commands::CommandTable& table) {
    table.add_task("refresh_cache", kolvex::commands::refresh_cache);
    table.add_sync("get_sync_status", kolvex::commands::get_sync_status);
    table.add_sync("upsert_issues_batch", kolvex::commands::upsert_issues_batch);
})
