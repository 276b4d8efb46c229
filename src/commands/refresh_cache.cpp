#include "commands/refresh_cache.hpp"

#include "cache/number_text.hpp"
#include "cache/settings.hpp"
#include "commands/command_table.hpp"

#include <array>
#include <limits>

namespace kolvex::commands {

namespace {

Json optional_json(std::optional<std::string> const& value)
{
    return value ? Json(*value) : Json(nullptr);
}

// The row fields in the order of the array form.
enum class Field { Text, Integer };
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

Json to_json(SyncProgressEvent const& event)
{
    Json object = Json::object();
    object["synced"] = event.synced;
    object["done"] = event.done;
    object["error"] = optional_json(event.error);
    return object;
}

SyncStatus sync_status_from_settings(cache::Db& db)
{
    SyncStatus status;
    if (auto text = cache::get_setting(db, LAST_SYNCED_AT_SETTING); text.has_value() && text.value())
        status.last_synced_at = cache::parse_i64_strict(*text.value());
    if (auto text = cache::get_setting(db, LAST_CACHED_COUNT_SETTING); text.has_value() && text.value()) {
        // An unsigned 32-bit count: no "-", within range; "+" allowed as for any decimal reader.
        std::string_view digits = *text.value();
        auto count = digits.starts_with('-') ? std::nullopt : cache::parse_i64_strict(digits);
        if (count && *count <= std::numeric_limits<std::uint32_t>::max())
            status.cached_count = static_cast<std::uint32_t>(*count);
    }
    return status;
}

Result<cache::IssueUpsert, std::string> read_issue_cache_row(Json const& row)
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
            if (values[i])
                return make_error("duplicate field `" + std::string(key) + "`");
            values[i] = &value;
        }
    }
    return row_from_values(values);
}

Result<std::vector<cache::IssueUpsert>, std::string> read_issue_cache_rows(Json const& rows)
{
    if (!rows.is_array())
        return make_error(type_mismatch(rows, "a sequence"));
    std::vector<cache::IssueUpsert> read;
    read.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto row = read_issue_cache_row(rows[i]);
        if (row.is_error())
            return make_error("row " + std::to_string(i) + ": " + row.error());
        read.push_back(row.release_value());
    }
    return read;
}

namespace {

CmdResult get_sync_status(AppContext& app, Args&)
{
    return to_json(app.sync_status.get());
}

// Rows come from the pages, which set the rank and the epic themselves; nothing is derived here.
// The whole batch is read first, so a row that cannot be read stores nothing; a row the store
// refuses is skipped and the next one follows.
CmdResult upsert_issues_batch(AppContext& app, Args& args)
{
    auto rows_json = TRY(args.req_json("issues"));
    auto rows = read_issue_cache_rows(rows_json);
    if (rows.is_error())
        return make_error(args.invalid("issues", rows.error()));
    if (!app.db)
        return make_error(std::string("the local store is not open"));
    for (auto const& row : rows.value())
        (void)cache::upsert_issue(*app.db, row);
    return Json(nullptr);
}

} // namespace

} // namespace kolvex::commands

KOLVEX_REGISTER_COMMANDS(refresh_cache_commands, [](kolvex::commands::CommandTable& table) {
    table.add_sync("get_sync_status", kolvex::commands::get_sync_status);
    table.add_sync("upsert_issues_batch", kolvex::commands::upsert_issues_batch);
})
