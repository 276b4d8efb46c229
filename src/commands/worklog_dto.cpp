#include "commands/worklog_dto.hpp"

#include "cache/worklogs.hpp"
#include "jira/formats.hpp"
#include "jira/worklog_records.hpp"

namespace kolvex::commands {

namespace {

Json optional_text(std::optional<std::string> const& value)
{
    return value ? Json(*value) : Json(nullptr);
}

// A JSON array that takes over `items` (the elements are moved in, never copied).
Json array_of(Json::array_t&& items)
{
    Json array(Json::value_t::array);
    array.get_ref<Json::array_t&>() = std::move(items);
    return array;
}

} // namespace

void append_worklog_fields(Json& object, WorklogDto const& dto)
{
    object["id"] = dto.id;
    object["issueId"] = dto.issue_id;
    object["authorAccountId"] = dto.author_account_id;
    object["started"] = dto.started;
    object["timeSpentSeconds"] = dto.time_spent_seconds;
    object["comment"] = optional_text(dto.comment);
    if (dto.sync_state)
        object["syncState"] = *dto.sync_state;
    if (dto.client_id)
        object["clientId"] = *dto.client_id;
    if (dto.sync_error)
        object["syncError"] = *dto.sync_error;
}

Json to_json(WorklogDto const& dto)
{
    Json object = Json::object();
    append_worklog_fields(object, dto);
    return object;
}

Json to_json(WorklogsResult const& result)
{
    Json worklogs = Json::array();
    for (auto const& dto : result.worklogs)
        worklogs.push_back(to_json(dto));
    Json object(Json::value_t::object);
    auto& fields = object.get_ref<Json::object_t&>();
    fields.reserve(3); // see to_json(WorklogRangeResult)
    fields.emplace_back("worklogs", std::move(worklogs));
    fields.emplace_back("fromCache", result.from_cache);
    fields.emplace_back("offlineUncached", result.offline_uncached);
    return object;
}

std::optional<std::string> extract_comment_text(std::optional<Json> const& comment)
{
    if (!comment || !comment->is_object())
        return std::nullopt;
    auto content = comment->find("content");
    if (content == comment->end() || !content->is_array())
        return std::nullopt;
    std::string text;
    bool found = false;
    for (auto const& block : *content) {
        if (!block.is_object())
            continue;
        auto inner = block.find("content");
        if (inner == block.end() || !inner->is_array())
            continue;
        for (auto const& node : *inner) {
            if (!node.is_object())
                continue;
            auto value = node.find("text");
            if (value == node.end() || !value->is_string())
                continue;
            text += value->get_ref<std::string const&>();
            found = true;
        }
    }
    if (!found)
        return std::nullopt;
    return text;
}

WorklogDto worklog_to_dto(jira::WorklogEntry const& entry)
{
    WorklogDto dto;
    dto.id = entry.id;
    dto.issue_id = entry.issue_id;
    dto.author_account_id = entry.author.account_id;
    dto.started = entry.started;
    dto.time_spent_seconds = entry.time_spent_seconds;
    dto.comment = extract_comment_text(entry.comment);
    return dto;
}

WorklogDto cached_worklog_to_dto(cache::CachedWorklog const& row)
{
    WorklogDto dto;
    dto.id = row.worklog_id;
    dto.issue_id = row.issue_id;
    dto.author_account_id = row.author_account_id;
    dto.started = jira::format_jira_datetime(row.started_at_ms);
    dto.time_spent_seconds = row.duration_sec < 0 ? 0 : static_cast<std::uint64_t>(row.duration_sec);
    dto.comment = row.comment;
    dto.sync_state = row.sync_state;
    dto.client_id = row.client_id;
    dto.sync_error = row.sync_error;
    return dto;
}

Json to_json(WorklogRangeResult result)
{
    // Room for every key first: the ordered map's storage copies (not moves) its elements when it
    // grows, which would copy the whole entry list once per key added after it.
    Json object(Json::value_t::object);
    auto& fields = object.get_ref<Json::object_t&>();
    fields.reserve(6);
    fields.emplace_back("issues", array_of(std::move(result.issues)));
    fields.emplace_back("entries", array_of(std::move(result.entries)));
    fields.emplace_back("partial", result.partial);
    fields.emplace_back("fromCache", result.from_cache);
    fields.emplace_back("offlineUncached", result.offline_uncached);
    fields.emplace_back("revalidating", result.revalidating);
    return object;
}

// The same keys and values as "issueKey" followed by to_json(cached_worklog_to_dto(row)), without
// the intermediate copies.
Json range_entry(cache::CachedWorklog&& row)
{
    Json entry(Json::value_t::object);
    auto& fields = entry.get_ref<Json::object_t&>();
    fields.reserve(10);
    // Keys are unique by construction: append without the map's look-up.
    fields.emplace_back("issueKey", std::move(row.issue_key));
    fields.emplace_back("id", std::move(row.worklog_id));
    fields.emplace_back("issueId", std::move(row.issue_id));
    fields.emplace_back("authorAccountId", std::move(row.author_account_id));
    fields.emplace_back("started", jira::format_jira_datetime(row.started_at_ms));
    fields.emplace_back("timeSpentSeconds", row.duration_sec < 0 ? std::uint64_t { 0 } : static_cast<std::uint64_t>(row.duration_sec));
    fields.emplace_back("comment", row.comment ? Json(std::move(*row.comment)) : Json(nullptr));
    fields.emplace_back("syncState", std::move(row.sync_state));
    if (row.client_id)
        fields.emplace_back("clientId", std::move(*row.client_id));
    if (row.sync_error)
        fields.emplace_back("syncError", std::move(*row.sync_error));
    return entry;
}

} // namespace kolvex::commands
