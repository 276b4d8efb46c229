// The issue search and list commands. Jira is the first source where one is used; the issue cache
// is the fallback of every Jira read and the only source of the cache-only lists. None of these
// commands writes the cache, queues anything or changes the online state: a failed Jira call only
// makes a command answer from the cache.

#include "commands/command_table.hpp"
#include "commands/issue_dto.hpp"

#include <algorithm>

namespace kolvex::commands {

namespace {

constexpr std::uint32_t DEFAULT_RECENT_LIMIT = 5;

std::string const& store_not_open()
{
    static std::string const text = "the local store is not open";
    return text;
}

CmdResult search_issues_cache(AppContext& app, Args& args)
{
    auto query = TRY(args.req<std::string>("query"));
    if (!app.db)
        return make_error(store_not_open());
    auto found = cache::get_issues_matching(*app.db, query);
    if (found.is_error())
        return make_error(found.error().text());
    return to_json(cached_issues_to_dtos(found.value()));
}

// The recent entry names the issue; the cached row, when there is one, adds the rest.
CmdResult get_recent_issues(AppContext& app, Args& args)
{
    auto limit = TRY(args.opt<std::uint32_t>("limit"));
    if (!app.db)
        return make_error(store_not_open());
    std::uint32_t count = limit ? std::max<std::uint32_t>(*limit, 1) : DEFAULT_RECENT_LIMIT;
    auto recent = cache::get_recent_tickets(*app.db, count);
    if (recent.is_error())
        return make_error(recent.error().text());
    std::vector<IssueDto> issues;
    issues.reserve(recent.value().size());
    for (auto const& ticket : recent.value())
        issues.push_back(issue_dto_over_cache(*app.db, ticket.issue_key, ticket.issue_id, ticket.summary));
    return to_json(issues);
}

} // namespace

} // namespace kolvex::commands

KOLVEX_REGISTER_COMMANDS(issue_commands, [](kolvex::commands::CommandTable& table) {
    table.add_sync("search_issues_cache", kolvex::commands::search_issues_cache);
    table.add_sync("get_recent_issues", kolvex::commands::get_recent_issues);
})
