#include "commands/issue_dto.hpp"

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

} // namespace kolvex::commands
