#include "jira/records.hpp"

namespace kolvex::jira {

namespace {

Decoded<JiraStatusCategory> read_status_category(ValueReader const& value)
{
    auto object = TRY(value.object());
    return JiraStatusCategory { TRY(object.required_text("key")) };
}

Decoded<JiraStatus> read_status(ValueReader const& value)
{
    auto object = TRY(value.object());
    return JiraStatus { TRY(object.required_with("statusCategory", read_status_category)) };
}

Decoded<JiraPriority> read_priority(ValueReader const& value)
{
    auto object = TRY(value.object());
    return JiraPriority { TRY(object.required_text("name")) };
}

Decoded<JiraIssueType> read_issue_type(ValueReader const& value)
{
    auto object = TRY(value.object());
    return JiraIssueType { TRY(object.required_text("name")) };
}

Decoded<JiraAssignee> read_assignee(ValueReader const& value)
{
    auto object = TRY(value.object());
    JiraAssignee assignee;
    assignee.account_id = TRY(object.lenient_text("accountId"));
    assignee.email_address = TRY(object.lenient_text("emailAddress"));
    return assignee;
}

Decoded<JiraParentFields> read_parent_fields(ValueReader const& value)
{
    auto object = TRY(value.object());
    JiraParentFields fields;
    fields.summary = TRY(object.required_text("summary"));
    fields.issuetype = TRY(object.lenient_with("issuetype", JsonKind::Object, read_issue_type));
    return fields;
}

Decoded<JiraParent> read_parent(ValueReader const& value)
{
    auto object = TRY(value.object());
    JiraParent parent;
    parent.key = TRY(object.required_text("key"));
    parent.fields = TRY(object.required_with("fields", read_parent_fields));
    return parent;
}

// Only a string reaches here: null, and a value of another type (on a site where the field is
// not the Epic Link), were taken as "no value" by the caller.
Decoded<EpicLinkField> read_epic_link(ValueReader const& value)
{
    return EpicLinkField::Key(TRY(value.text()));
}

Decoded<JqlIssueFields> read_fields(ValueReader const& value)
{
    auto object = TRY(value.object());
    JqlIssueFields fields;
    fields.summary = TRY(object.required_text("summary"));
    // The optional fields are read leniently: one issue whose field holds another type (a custom
    // field that is something else on this site, above all) must not fail the page it came in.
    fields.status = TRY(object.lenient_with("status", JsonKind::Object, read_status));
    fields.priority = TRY(object.lenient_with("priority", JsonKind::Object, read_priority));
    fields.assignee = TRY(object.lenient_with("assignee", JsonKind::Object, read_assignee));
    fields.parent = TRY(object.lenient_with("parent", JsonKind::Object, read_parent));
    fields.issuetype = TRY(object.lenient_with("issuetype", JsonKind::Object, read_issue_type));
    fields.timespent = TRY(object.lenient_i64("timespent"));
    fields.aggregatetimespent = TRY(object.lenient_i64("aggregatetimespent"));
    fields.timeoriginalestimate = TRY(object.lenient_i64("timeoriginalestimate"));
    fields.timeestimate = TRY(object.lenient_i64("timeestimate"));
    fields.customfield_10014 = TRY(object.lenient_with("customfield_10014", JsonKind::Text, read_epic_link));
    return fields;
}

Decoded<std::map<std::string, std::string>> read_avatar_urls(ValueReader const& value)
{
    auto object = TRY(value.object());
    std::map<std::string, std::string> urls;
    for (auto const& [size, url] : value.json().items()) {
        if (!url.is_string())
            return make_error(ValueReader(value.document(), url, pointer_append(object.pointer(), size))
                                  .fail("avatar URL is not a string"));
        urls.insert_or_assign(size, url.get<std::string>());
    }
    return urls;
}

} // namespace

Decoded<JqlIssue> read_jql_issue_value(ValueReader const& value)
{
    auto object = TRY(value.object());
    JqlIssue issue;
    issue.id = TRY(object.required_text("id"));
    issue.key = TRY(object.required_text("key"));
    issue.fields = TRY(object.required_with("fields", read_fields));
    return issue;
}

Decoded<JqlSearchResponse> read_jql_search_response_value(ValueReader const& value)
{
    auto object = TRY(value.object());
    JqlSearchResponse response;
    response.issues = TRY(object.required_with(
        "issues", [](ValueReader const& issues) { return read_array(issues, read_jql_issue_value); }));
    response.next_page_token = TRY(object.optional_text("nextPageToken"));
    return response;
}

Decoded<JiraUser> read_jira_user_value(ValueReader const& value)
{
    auto object = TRY(value.object());
    JiraUser user;
    user.account_id = TRY(object.required_text("accountId"));
    user.display_name = TRY(object.required_text("displayName"));
    user.email_address = TRY(object.optional_text("emailAddress"));
    // The one optional key that refuses null: absent gives an empty map, null fails.
    auto avatar_urls = TRY(object.member("avatarUrls"));
    if (avatar_urls)
        user.avatar_urls = TRY(read_avatar_urls(*avatar_urls));
    return user;
}

Decoded<JqlSearchResponse> read_jql_search_response(std::string_view body)
{
    return read_document(body, read_jql_search_response_value);
}

Decoded<JqlIssue> read_jql_issue(std::string_view body)
{
    return read_document(body, read_jql_issue_value);
}

Decoded<JiraUser> read_jira_user(std::string_view body)
{
    return read_document(body, read_jira_user_value);
}

} // namespace kolvex::jira
