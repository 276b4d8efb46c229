/*
 * Validates issue keys, maps fetched issues to cache rows and merges browser reports into the
 * shared list. A report is first sorted by key against one store read: hits become visible
 * tickets, and valid misses are collected. The store work ends before the list is swapped under
 * its lock; the refresh event and the request to the fetcher follow after the lock is released.
 */
#include "server/tickets.hpp"

#include "commands/refresh_cache.hpp"
#include "server/issue_fetcher.hpp"
#include "state/events.hpp"

#include <algorithm>
#include <map>

namespace kolvex::server {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool same_keys(std::vector<VisibleTicket> const& a, std::vector<VisibleTicket> const& b)
{
    // The four-iterator form also compares lengths, so lists of unequal size differ. Order counts,
    // while a changed summary or id alone does not.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](VisibleTicket const& x, VisibleTicket const& y) { return x.issue_key == y.issue_key; });
}

}

bool is_issue_key(std::string_view key)
{
    // The empty test must come first, because front() needs at least one character.
    if (key.empty() || key.size() > 255 || !is_ascii_letter(key.front()))
        return false;
    auto dash = key.find('-');
    // A key such as "AB-" must be refused here, since all_of further down is true for an empty
    // range.
    if (dash == std::string_view::npos || dash + 1 == key.size())
        return false;
    // The first dash splits the key: "AB-12" gives "AB" and "12", while "AB-1-2" gives the number
    // "1-2" and fails on its dash.
    auto project = key.substr(0, dash);
    auto number = key.substr(dash + 1);
    return std::all_of(project.begin(), project.end(), [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; })
        && std::all_of(number.begin(), number.end(), is_ascii_digit);
}

cache::IssueUpsert issue_row_from_jira(jira::JqlIssue const& issue)
{
    return commands::issue_upsert_from_jql(issue);
}

void apply_visible_tickets(AppContext& app, IssueFetcher& fetcher, std::vector<VisibleTicketInput> const& tickets,
    std::optional<std::string> active_key)
{
    auto const used = std::min(tickets.size(), max_reported_tickets);
    // A key that is no issue key can name no stored issue; it is neither looked up nor fetched.
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < used; ++i) {
        if (is_issue_key(tickets[i].issue_key))
            keys.push_back(tickets[i].issue_key);
    }
    // One read for the whole report; a failed read leaves every ticket unknown.
    std::map<std::string, cache::CachedIssue, std::less<>> stored;
    if (app.db && !keys.empty()) {
        if (auto found = cache::get_issues_by_keys(*app.db, keys); found.has_value()) {
            for (auto& issue : found.value())
                stored.emplace(issue.issue_key, std::move(issue));
        }
    }

    std::vector<VisibleTicket> known;
    std::vector<std::string> unknown;
    // Filled only for tickets found in the store, so when it is not empty app.db is known to be
    // set, which the write below relies on.
    std::vector<cache::IssueSummary> renamed;
    for (std::size_t i = 0; i < used; ++i) {
        auto const& input = tickets[i];
        if (!is_issue_key(input.issue_key))
            continue;
        auto issue = stored.find(input.issue_key);
        // The map compares exact text, so a key in other letter case counts as unknown.
        if (issue == stored.end()) {
            unknown.push_back(input.issue_key);
            continue;
        }
        auto summary = issue->second.summary;
        if (!trim_unicode_white_space(input.issue_summary).empty()) {
            summary = std::string(cap_characters(input.issue_summary, max_summary_chars));
            renamed.push_back({ issue->second.issue_key, summary });
        }
        known.push_back(VisibleTicket { issue->second.issue_key, issue->second.issue_id, std::move(summary) });
    }
    // The reported summaries in one transaction; a failure is ignored (the list still shows them).
    if (!renamed.empty())
        (void)cache::update_issue_summaries(*app.db, renamed);

    auto const now = app.clock.now_ms();
    bool const changed = app.visible_tickets.with([&](VisibleTicketList& list) {
        // Compare before the moves below, which empty known and active_key.
        bool differs = !same_keys(list.tickets, known) || list.active_key != active_key;
        list.tickets = std::move(known);
        list.active_key = std::move(active_key);
        list.updated_at = now;
        return differs;
    });
    if (changed)
        app.events.emit(events::tray_popover_refresh, Json(nullptr));
    if (!unknown.empty())
        fetcher.request(unknown);
}

} // namespace kolvex::server
