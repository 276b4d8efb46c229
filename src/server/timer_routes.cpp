/*
 * Resolves the issue for a timer started from the browser and turns the results of the command
 * layer into HTTP status codes. A start trims the key, looks the issue up in the store and then in
 * Jira, and passes the resolved key and id to the start routine; a stop needs no lookup.
 */
#include "server/timer_routes.hpp"

#include "cache/issues.hpp"
#include "commands/jira_client.hpp"
#include "commands/timer_commands.hpp"
#include "jira/records.hpp"
#include "server/tickets.hpp"
#include "server/wire.hpp"

#include <cstdio>
#include <optional>
#include <string>

namespace kolvex::server {

namespace {

struct IssueRef {
    std::string key;
    std::string id;
};

std::optional<IssueRef> find_issue(AppContext& app, std::string const& key)
{
    if (!is_issue_key(key))
        return std::nullopt;
    if (app.db) {
        auto stored = cache::get_issue_by_key(*app.db, key);
        // The result and the optional inside it are both tested: a failed read and an absent row
        // alike fall through to Jira.
        if (stored.has_value() && stored.value())
            return IssueRef { stored.value()->issue_key, stored.value()->issue_id };
    }
    auto client = commands::get_jira_client(app);
    if (client.is_error())
        return std::nullopt;
    auto issue = client->get_issue(key);
    if (issue.is_error())
        return std::nullopt;
    // The write's result is dropped on purpose: the timer needs only the key and id already in
    // hand, so a cache failure doesn't stop the start.
    if (app.db)
        (void)cache::upsert_issue(*app.db, issue_row_from_jira(*issue));
    return IssueRef { issue->key, issue->id };
}

}

int start_timer_from_extension(AppContext& app, std::string_view sent_key)
{
    auto key = std::string(trim_unicode_white_space(sent_key));
    if (key.empty())
        return 400;
    auto issue = find_issue(app, key);
    if (!issue)
        return 404;
    auto started = commands::start_timer(app, issue->key, issue->id, std::nullopt, std::nullopt);
    if (started.is_error()) {
        std::fprintf(stderr, "start_timer failed: %s\n", started.error().c_str());
        return 500;
    }
    return 200;
}

int stop_timer_from_extension(AppContext& app)
{
    auto stopped = commands::stop_timer_inner(app);
    if (stopped.is_error()) {
        std::fprintf(stderr, "stop_timer failed: %s\n", stopped.error().c_str());
        return 500;
    }
    return 200;
}

} // namespace kolvex::server
