#pragma once
// Issue classification rules shared by the commands that turn Jira's issues into cache rows and
// interface records: the priority rank used to order suggestions, and the epic of a search result
// or a bulk-refreshed issue (its direct parent when that parent is an epic, else its Epic Link).
// The worklog-issue fetch walks further ancestors with a rule of its own; it shares only
// `is_epic_type_name` and `priority_order` with this file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex::jira {
struct JqlIssue;
}

namespace kolvex::commands {

// The issue type name counts as an epic when it is exactly four characters and equals "epic" with
// ASCII letters compared regardless of case: "Epic" and "EPIC" do, "Epics" and "Epi" do not.
bool is_epic_type_name(std::string_view type_name);

// Rank of a Jira priority name, lowest first: highest 0, high 1, medium 2, low 3, lowest 4, any
// other name 5. The name is compared in lower case.
std::int64_t priority_order(std::string_view priority_name);

struct EpicRef {
    std::optional<std::string> key;
    std::optional<std::string> summary;

    bool operator==(EpicRef const&) const = default;
};

// What an issue carries about its direct parent, as far as the epic rule needs it.
struct ParentView {
    std::string_view key;
    std::string_view summary;
    std::optional<std::string_view> type_name;
};

// The epic of one issue from its own record, without looking at any other issue:
// 1. a parent whose type name is an epic (`is_epic_type_name`): the parent's key and summary;
// 2. else an Epic Link text, an empty one included: that key, and no summary;
// 3. else no epic.
EpicRef epic_from_parent_or_link(std::optional<ParentView> parent, std::optional<std::string_view> epic_link);

// The same rule on an issue as Jira sent it (its "parent" and "customfield_10014").
EpicRef epic_from_parent_or_link(jira::JqlIssue const&);

} // namespace kolvex::commands
