#include "commands/issue_dto.hpp"

#include "commands/epic_rules.hpp"
#include "jira/records.hpp"

namespace kolvex::commands {

namespace {

template<typename T>
void put_if_present(Json& object, char const* key, std::optional<T> const& value)
{
    if (value)
        object[key] = *value;
}

} // namespace

Json to_json(IssueDto const& issue)
{
    Json object = Json::object();
    object["issueKey"] = issue.issue_key;
    object["issueId"] = issue.issue_id;
    object["summary"] = issue.summary;
    put_if_present(object, "statusCategory", issue.status_category);
    put_if_present(object, "initiativeKey", issue.initiative_key);
    put_if_present(object, "initiativeSummary", issue.initiative_summary);
    put_if_present(object, "issueType", issue.issue_type);
    put_if_present(object, "timeSpent", issue.time_spent);
    put_if_present(object, "aggregateTimeSpent", issue.aggregate_time_spent);
    put_if_present(object, "timeOriginalEstimate", issue.time_original_estimate);
    put_if_present(object, "timeEstimate", issue.time_estimate);
    put_if_present(object, "epicKey", issue.epic_key);
    put_if_present(object, "epicSummary", issue.epic_summary);
    return object;
}

Json to_json(std::vector<IssueDto> const& issues)
{
    Json array = Json::array();
    for (auto const& issue : issues)
        array.push_back(to_json(issue));
    return array;
}

IssueDto minimal_issue_dto(std::string issue_key, std::string issue_id)
{
    IssueDto issue;
    issue.issue_key = std::move(issue_key);
    issue.issue_id = std::move(issue_id);
    return issue;
}

template<typename Record>
void copy_jql_issue_fields(jira::JqlIssue const& jql, Record& record)
{
    auto const& fields = jql.fields;
    record.issue_key = jql.key;
    record.issue_id = jql.id;
    record.summary = fields.summary;
    if (fields.status)
        record.status_category = fields.status->status_category.key;
    if (fields.issuetype)
        record.issue_type = fields.issuetype->name;
    record.time_spent = fields.timespent;
    record.aggregate_time_spent = fields.aggregatetimespent;
    record.time_original_estimate = fields.timeoriginalestimate;
    record.time_estimate = fields.timeestimate;
    auto epic = epic_from_parent_or_link(jql);
    record.epic_key = std::move(epic.key);
    record.epic_summary = std::move(epic.summary);
}

template void copy_jql_issue_fields(jira::JqlIssue const&, IssueDto&);
template void copy_jql_issue_fields(jira::JqlIssue const&, cache::IssueUpsert&);

IssueDto issue_dto_from_jql(jira::JqlIssue const& jql)
{
    IssueDto issue;
    copy_jql_issue_fields(jql, issue);
    return issue;
}

IssueDto issue_dto_from_cached(cache::CachedIssue const& cached)
{
    IssueDto issue;
    issue.issue_key = cached.issue_key;
    issue.issue_id = cached.issue_id;
    issue.summary = cached.summary;
    issue.status_category = cached.status_category;
    issue.issue_type = cached.issue_type;
    issue.time_spent = cached.time_spent;
    issue.aggregate_time_spent = cached.aggregate_time_spent;
    issue.time_original_estimate = cached.time_original_estimate;
    issue.time_estimate = cached.time_estimate;
    issue.epic_key = cached.epic_key;
    issue.epic_summary = cached.epic_summary;
    return issue;
}

std::vector<IssueDto> cached_issues_to_dtos(std::vector<cache::CachedIssue> const& cached)
{
    std::vector<IssueDto> issues;
    issues.reserve(cached.size());
    for (auto const& row : cached)
        issues.push_back(issue_dto_from_cached(row));
    return issues;
}

IssueDto issue_dto_or_min(cache::Db& db, std::string_view issue_id, std::string_view issue_key)
{
    auto found = cache::get_issue_by_key(db, issue_key);
    if (found.has_value() && found.value())
        return issue_dto_from_cached(*found.value());
    return minimal_issue_dto(std::string(issue_key), std::string(issue_id));
}

IssueDto issue_dto_over_cache(cache::Db& db, std::string issue_key, std::string issue_id, std::string summary)
{
    IssueDto issue;
    auto cached = cache::get_issue_by_key(db, issue_key);
    if (cached.has_value() && cached.value())
        issue = issue_dto_from_cached(*cached.value());
    issue.issue_key = std::move(issue_key);
    issue.issue_id = std::move(issue_id);
    issue.summary = std::move(summary);
    return issue;
}

} // namespace kolvex::commands
