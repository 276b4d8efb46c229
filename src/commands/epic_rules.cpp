#include "commands/epic_rules.hpp"

#include "jira/records.hpp"

#include <array>

namespace kolvex::commands {

namespace {

char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares with ASCII letters folded. Jira's priority names are plain words; no non-ASCII letter
// lower-cases onto a letter of the names below, so an ASCII fold matches a full Unicode one here.
bool equals_ascii_folded(std::string_view text, std::string_view lower_case)
{
    if (text.size() != lower_case.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(text[i]) != lower_case[i])
            return false;
    }
    return true;
}

} // namespace

bool is_epic_type_name(std::string_view type_name)
{
    return equals_ascii_folded(type_name, "epic");
}

std::int64_t priority_order(std::string_view priority_name)
{
    static constexpr std::array<std::string_view, 5> ranked { "highest", "high", "medium", "low", "lowest" };
    for (std::size_t rank = 0; rank < ranked.size(); ++rank) {
        if (equals_ascii_folded(priority_name, ranked[rank]))
            return static_cast<std::int64_t>(rank);
    }
    return 5;
}

EpicRef epic_from_parent_or_link(std::optional<ParentView> parent, std::optional<std::string_view> epic_link)
{
    if (parent && parent->type_name && is_epic_type_name(*parent->type_name))
        return { std::string(parent->key), std::string(parent->summary) };
    if (epic_link)
        return { std::string(*epic_link), std::nullopt };
    return {};
}

EpicRef epic_from_parent_or_link(jira::JqlIssue const& issue)
{
    auto const& fields = issue.fields;
    std::optional<ParentView> parent;
    if (fields.parent) {
        auto const& type = fields.parent->fields.issuetype;
        parent = ParentView { fields.parent->key, fields.parent->fields.summary,
            type ? std::optional<std::string_view>(type->name) : std::nullopt };
    }
    std::optional<std::string_view> link;
    if (fields.customfield_10014 && fields.customfield_10014->is_key())
        link = fields.customfield_10014->key();
    return epic_from_parent_or_link(parent, link);
}

} // namespace kolvex::commands
