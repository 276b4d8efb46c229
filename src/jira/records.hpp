#pragma once
// The issue and user records read from Jira's answers: a search page, one issue with the fields the
// client asks for, and the signed-in user. They are plain values, only ever read from JSON, never
// written back; the command layer turns them into its own transfer records and cache rows.
//
// Reading is strict for what a record needs (see strict_json.hpp): a required key that is absent or
// of the wrong type, a listed key given twice, a time value with a fraction, or text after the JSON
// value fails the read, and such a failure anywhere inside an issue fails the whole answer that
// carried it. An issue's optional fields are read leniently: absent, null or of another JSON type
// gives no value (a site's "customfield_10014" may be another kind of field); a value of the right
// type is read strictly. The user's optional keys give no value when absent or null, except
// "avatarUrls", which refuses null.

#include "jira/strict_json.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::jira {

// The eleven fields every issue request asks for, in the order they are sent.
inline constexpr std::array<std::string_view, 11> ISSUE_FIELDS { "summary", "status", "priority",
    "assignee", "parent", "issuetype", "timespent", "aggregatetimespent", "timeoriginalestimate",
    "timeestimate", "customfield_10014" };

struct JiraStatusCategory {
    std::string key;
    bool operator==(JiraStatusCategory const&) const = default;
};

struct JiraStatus {
    JiraStatusCategory status_category;
    bool operator==(JiraStatus const&) const = default;
};

struct JiraPriority {
    std::string name;
    bool operator==(JiraPriority const&) const = default;
};

struct JiraIssueType {
    std::string name;
    bool operator==(JiraIssueType const&) const = default;
};

struct JiraAssignee {
    std::optional<std::string> account_id {};
    std::optional<std::string> email_address {};
    bool operator==(JiraAssignee const&) const = default;
};

struct JiraParentFields {
    std::string summary;
    std::optional<JiraIssueType> issuetype {};
    bool operator==(JiraParentFields const&) const = default;
};

struct JiraParent {
    std::string key;
    JiraParentFields fields;
    bool operator==(JiraParent const&) const = default;
};

// The epic link ("customfield_10014"): the epic's issue key, or the Null case. An answer's null,
// absent or non-text value gives no EpicLinkField at all, so Null is never read from Jira.
class EpicLinkField {
public:
    static EpicLinkField Key(std::string key) { return EpicLinkField(std::move(key)); }
    static EpicLinkField Null() { return EpicLinkField(std::nullopt); }

    bool is_key() const { return m_key.has_value(); }
    bool is_null() const { return !m_key.has_value(); }
    // The epic's key; only for the Key case.
    std::string const& key() const { return *m_key; }

    bool operator==(EpicLinkField const&) const = default;

private:
    explicit EpicLinkField(std::optional<std::string> key)
        : m_key(std::move(key))
    {
    }
    std::optional<std::string> m_key {};
};

// Member names keep Jira's field names, so the mapping to the request's field list stays obvious.
struct JqlIssueFields {
    std::string summary;
    std::optional<JiraStatus> status {};
    std::optional<JiraPriority> priority {};
    std::optional<JiraAssignee> assignee {};
    std::optional<JiraParent> parent {};
    std::optional<JiraIssueType> issuetype {};
    std::optional<int64_t> timespent {};
    std::optional<int64_t> aggregatetimespent {};
    std::optional<int64_t> timeoriginalestimate {};
    std::optional<int64_t> timeestimate {};
    std::optional<EpicLinkField> customfield_10014 {};
    bool operator==(JqlIssueFields const&) const = default;
};

struct JqlIssue {
    std::string id;
    std::string key;
    JqlIssueFields fields;
    bool operator==(JqlIssue const&) const = default;
};

struct JqlSearchResponse {
    std::vector<JqlIssue> issues;
    std::optional<std::string> next_page_token {};
    bool operator==(JqlSearchResponse const&) const = default;
};

struct JiraUser {
    std::string account_id;
    std::string display_name;
    std::optional<std::string> email_address {};
    std::map<std::string, std::string> avatar_urls; // keyed by size, "48x48" and others
    bool operator==(JiraUser const&) const = default;
};

// Readers of whole answer bodies.
Decoded<JqlSearchResponse> read_jql_search_response(std::string_view body);
Decoded<JqlIssue> read_jql_issue(std::string_view body);
Decoded<JiraUser> read_jira_user(std::string_view body);

// Readers of one value inside a document, for answers that embed these records.
Decoded<JqlIssue> read_jql_issue_value(ValueReader const& value);
Decoded<JqlSearchResponse> read_jql_search_response_value(ValueReader const& value);
Decoded<JiraUser> read_jira_user_value(ValueReader const& value);

} // namespace kolvex::jira
