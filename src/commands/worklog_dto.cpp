#include "commands/worklog_dto.hpp"

#include "cache/worklogs.hpp"
#include "jira/formats.hpp"
#include "jira/worklog_records.hpp"

#include <atomic>

namespace kolvex::commands {

namespace {

Json optional_text(std::optional<std::string> const& value)
{
    return value ? Json(*value) : Json(nullptr);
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
    // Room for every key first: the ordered map's storage copies (not moves) its elements when it
    // grows, which would copy the worklog list.
    fields.reserve(3);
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
            if (auto type = node.find("type"); type != node.end() && *type == "hardBreak") {
                text += '\n';
                found = true;
                continue;
            }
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

namespace {

// The length of the last range answer finished, for the room of the next one (reads of the same
// range follow one another: the page asks again after every change and every revalidation).
std::atomic<std::size_t> last_answer_size { 0 };

// Room for the reply's envelope around the text, and for an answer a little longer than the last.
constexpr std::size_t ROOM_BEYOND_LAST = 16 * 1024;

} // namespace

RangeAnswer RangeAnswer::with_room()
{
    RangeAnswer answer;
    answer.m_text.reserve(last_answer_size.load(std::memory_order_relaxed) + ROOM_BEYOND_LAST);
    return answer;
}

void RangeAnswer::add_issue(Json const& issue)
{
    if (m_issue_count++ > 0)
        m_issues += ',';
    json_text::append(m_issues, issue);
}

// The keys and values of "issueKey" followed by to_json(cached_worklog_to_dto(row)), each key
// written with the punctuation before it.
void RangeAnswer::add_entry(cache::WorklogView const& row)
{
    using namespace std::string_view_literals;
    using json_text::append_string;
    auto& out = m_text;
    out += m_entry_count++ > 0 ? R"(,{"issueKey":)"sv : R"({"issueKey":)"sv;
    append_string(out, row.issue_key);
    out += R"(,"id":)"sv;
    append_string(out, row.worklog_id);
    out += R"(,"issueId":)"sv;
    append_string(out, row.issue_id);
    out += R"(,"authorAccountId":)"sv;
    append_string(out, row.author_account_id);
    // Jira's date-time text needs no escapes.
    out += R"(,"started":")"sv;
    jira::append_jira_datetime(out, row.started_at_ms);
    out += R"(","timeSpentSeconds":)"sv;
    json_text::append_number(out, row.duration_sec < 0 ? std::uint64_t { 0 } : static_cast<std::uint64_t>(row.duration_sec));
    out += R"(,"comment":)"sv;
    if (row.comment)
        append_string(out, *row.comment);
    else
        json_text::append_null(out);
    out += R"(,"syncState":)"sv;
    append_string(out, row.sync_state);
    if (row.client_id) {
        out += R"(,"clientId":)"sv;
        append_string(out, *row.client_id);
    }
    if (row.sync_error) {
        out += R"(,"syncError":)"sv;
        append_string(out, *row.sync_error);
    }
    out += '}';
}

void RangeAnswer::clear_entries()
{
    m_text.clear();
    m_entry_count = 0;
}

WireValue RangeAnswer::finish() &&
{
    using namespace std::string_view_literals;
    std::string head;
    head.reserve(m_issues.size() + 32);
    head += R"({"issues":[)"sv;
    head += m_issues;
    head += R"(],"entries":[)"sv;
    m_text.insert(0, head);
    m_text += "],"sv;
    for (auto [key, value] : { std::pair { "partial", partial }, { "fromCache", from_cache },
             { "offlineUncached", offline_uncached }, { "revalidating", revalidating } }) {
        json_text::append_key(m_text, key);
        json_text::append_bool(m_text, value);
        m_text += ',';
    }
    m_text.back() = '}';
    last_answer_size.store(m_text.size(), std::memory_order_relaxed);
    return WireValue::from_text(std::move(m_text));
}

} // namespace kolvex::commands
