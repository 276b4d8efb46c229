#pragma once
// The extension's reports of the Jira tickets visible in the browser, and its timer routes' issue
// lookups: the merge of a report into the shared VisibleTicketList, the key pattern that outside
// keys must match before any Jira request, and the issue row built from a fetched Jira issue.

#include "cache/issues.hpp"
#include "server/wire.hpp"
#include "state/app_context.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::jira {
struct JqlIssue;
}

namespace kolvex::server {

class IssueFetcher;

// A Jira issue key: a letter, then letters, digits or "_", then "-" and digits; letters in any
// case, at most 255 bytes. Only such keys ever reach a Jira request.
bool is_issue_key(std::string_view key);

// The issue cache's row of an issue fetched from Jira.
cache::IssueUpsert issue_row_from_jira(jira::JqlIssue const& issue);

// Merges one report (the first max_reported_tickets tickets) into the list:
//  1. each ticket whose key the store holds (exact text) becomes a VisibleTicket with the stored
//     key and id, and the reported summary (at most max_summary_chars characters) when it is not
//     blank, which is also written to the store; else the stored summary. Other tickets are
//     unknown; those whose key matches the pattern go to the fetcher;
//  2. under the list's lock: changed = the keys differ (count or any position) or the active key
//     differs; the list, the active key and the report time (now) are replaced;
//  3. "tray-popover:refresh" when changed, after the lock is released.
// Store failures count as unknown tickets or are ignored; never fails. Does its store work before
// it takes the list's lock, and takes no other lock while holding it.
void apply_visible_tickets(AppContext& app, IssueFetcher& fetcher, std::vector<VisibleTicketInput> const& tickets,
    std::optional<std::string> active_key);

} // namespace kolvex::server
