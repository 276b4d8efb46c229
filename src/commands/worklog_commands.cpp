// The worklog write commands: create, edit, delete and move a worklog, offline first. Each applies
// the change to the store and queues it in one step, announces it, and starts a flush that sends
// it when Jira is reachable; the pages see the change at once in every range they read.

#include "commands/worklog_commands.hpp"

#include "cache/issues.hpp"
#include "cache/queue.hpp"
#include "cache/settings.hpp"
#include "cache/worklogs.hpp"
#include "commands/command_table.hpp"
#include "commands/timer_commands.hpp"
#include "commands/write_checks.hpp"
#include "jira/config.hpp"
#include "sync/connectivity.hpp"
#include "state/events.hpp"
#include "sync/flush.hpp"

namespace kolvex::commands {

namespace {

// The issue's key as the cache knows it; the id stands in for it otherwise.
std::string issue_key_for(cache::Db& db, std::string_view issue_id)
{
    auto found = cache::get_issue_by_id(db, issue_id);
    if (found.has_value() && found.value())
        return found.value()->issue_key;
    return std::string(issue_id);
}

// The id the worklog the caller names is stored under now (a local id reconciled meanwhile gives
// Jira's), resolved once so that every lookup and the write are about the same row. When it
// cannot be resolved the id stays as given and the store operation decides.
std::string resolved_id(cache::Db& db, std::string_view worklog_id)
{
    auto resolved = cache::resolve_worklog_id(db, worklog_id);
    if (resolved.has_value() && resolved.value())
        return *resolved.value();
    return std::string(worklog_id);
}

void announce(AppContext& app, std::int64_t started_at_ms)
{
    app.events.emit(events::worklog_saved, Json(started_at_ms));
    sync::emit_pending_count(app);
}

// The stored row of a worklog; none when there is none or it cannot be read.
std::optional<cache::CachedWorklog> stored_row(cache::Db& db, std::string_view worklog_id)
{
    auto row = cache::get_worklog(db, worklog_id);
    return row.has_value() ? row.value() : std::nullopt;
}

// A worklog whose create Jira refused for good: it exists only here, and no write of it can be
// sent (an edit or move would wait for a create that never comes).
bool refused_create(std::optional<cache::CachedWorklog> const& row)
{
    return row && row->sync_state == cache::FAILED && cache::is_local_worklog_id(row->worklog_id);
}

} // namespace

std::string current_account_id(AppContext& app, cache::Db& db)
{
    if (auto account = app.account_id.get())
        return *account;
    auto stored = cache::get_setting(db, "account_id");
    if (stored.has_value() && stored.value())
        return *stored.value();
    return {};
}

Result<std::string, std::string> enqueue_create_offline(AppContext& app, cache::Db& db, std::string_view issue_id,
    std::int64_t started_at_ms, std::uint64_t duration_sec, std::optional<std::string> const& comment,
    cache::StoredTimer timer)
{
    auto duration = TRY(stored_duration(duration_sec));
    auto issue_key = issue_key_for(db, issue_id);
    auto author = current_account_id(app, db);
    auto local_id = cache::enqueue_create(db, author, issue_id, issue_key, started_at_ms, duration, comment, timer,
        jira::stored_site_identity());
    if (local_id.is_error())
        return make_error(local_id.error().text());
    (void)cache::record_recent_for_issue_id(db, issue_id);
    announce(app, started_at_ms);
    return local_id.release_value();
}

Result<void, std::string> enqueue_update_offline(AppContext& app, cache::Db& db, std::string_view issue_id,
    std::string_view worklog_id, std::optional<std::int64_t> started_at_ms, std::uint64_t duration_sec,
    std::optional<std::string> const& comment)
{
    auto duration = TRY(stored_duration(duration_sec));
    auto const id = resolved_id(db, worklog_id);
    if (refused_create(stored_row(db, id)))
        return make_error(std::string(REFUSED_WORKLOG_ERROR));
    // Without a start the stored one stays: the queued edit carries none, so Jira keeps its own
    // and the worklog never moves to the epoch. The stored start only names the edit's day.
    std::int64_t announced_start = 0;
    if (started_at_ms) {
        announced_start = *started_at_ms;
    } else if (auto stored = cache::get_worklog_started_ms(db, id); stored.has_value() && stored.value()) {
        announced_start = *stored.value();
    }
    // An edit without a comment keeps the one there is, in the row, in a queued row it folds into,
    // and in Jira: the store reads it in the transaction that folds the edit, so that nothing
    // written in between is lost.
    auto queued = cache::enqueue_update(db, issue_id, id, started_at_ms, duration, comment, cache::AbsentComment::Keep,
        jira::stored_site_identity());
    if (queued.is_error())
        return make_error(queued.error().text());
    announce(app, announced_start);
    return {};
}

Result<void, std::string> enqueue_delete_offline(AppContext& app, cache::Db& db, std::string_view issue_id,
    std::string_view worklog_id)
{
    auto const id = resolved_id(db, worklog_id);
    // Read before the delete: a worklog Jira never saw leaves the store with it.
    std::int64_t started_at_ms = 0;
    if (auto stored = cache::get_worklog_started_ms(db, id); stored.has_value() && stored.value())
        started_at_ms = *stored.value();
    // Jira never had it (its create was refused) or no longer has it: it only leaves the store.
    if (auto row = stored_row(db, id); refused_create(row) || (row && row->sync_state == cache::GONE)) {
        if (auto removed = cache::hard_delete_worklog(db, id); removed.is_error())
            return make_error(removed.error().text());
        announce(app, started_at_ms);
        return {};
    }
    auto queued = cache::enqueue_delete(db, issue_id, id, jira::stored_site_identity());
    if (queued.is_error())
        return make_error(queued.error().text());
    announce(app, started_at_ms);
    return {};
}

Result<std::string, std::string> enqueue_move_offline(AppContext& app, cache::Db& db, std::string_view old_issue_id,
    std::string_view old_worklog_id, std::string_view old_issue_key, std::string_view new_issue_id,
    std::int64_t started_at_ms, std::uint64_t duration_sec, std::optional<std::string> const& comment)
{
    auto duration = TRY(stored_duration(duration_sec));
    auto const old_id = resolved_id(db, old_worklog_id);
    if (refused_create(stored_row(db, old_id)))
        return make_error(std::string(REFUSED_WORKLOG_ERROR));
    auto new_issue_key = issue_key_for(db, new_issue_id);
    auto author = current_account_id(app, db);
    auto new_id = cache::enqueue_move(db, author, old_issue_id, old_id, old_issue_key, new_issue_id,
        new_issue_key, started_at_ms, duration, comment, jira::stored_site_identity());
    if (new_id.is_error())
        return make_error(new_id.error().text());
    (void)cache::record_recent_for_issue_id(db, new_issue_id);
    announce(app, started_at_ms);
    return new_id.release_value();
}

namespace {

// The checks every write applies to its arguments before anything is stored. A worklog Jira would
// refuse for ever (no issue, no duration, a start outside its years) is refused here, where the
// user still sees the error, instead of waiting in the queue and being retried without end.
class WriteArgs {
public:
    explicit WriteArgs(Args& args)
        : m_args(args)
    {
    }

    Result<std::string, std::string> issue_id(std::string_view key) const
    {
        auto value = TRY(m_args.req<std::string>(key));
        if (auto problem = issue_id_problem(value))
            return make_error(m_args.invalid(key, *problem));
        return value;
    }
    Result<std::string, std::string> worklog_id(std::string_view key) const
    {
        auto value = TRY(m_args.req<std::string>(key));
        if (auto problem = id_problem(value))
            return make_error(m_args.invalid(key, *problem));
        return value;
    }
    Result<std::int64_t, std::string> start(std::string_view key) const
    {
        auto value = TRY(m_args.req<std::int64_t>(key));
        if (auto problem = instant_problem(value))
            return make_error(m_args.invalid(key, *problem));
        return value;
    }
    Result<std::optional<std::int64_t>, std::string> optional_start(std::string_view key) const
    {
        auto value = TRY(m_args.opt<std::int64_t>(key));
        if (value) {
            if (auto problem = instant_problem(*value))
                return make_error(m_args.invalid(key, *problem));
        }
        return value;
    }
    Result<std::uint64_t, std::string> duration(std::string_view key) const
    {
        auto value = TRY(m_args.req<std::uint64_t>(key));
        if (auto problem = duration_problem(value))
            return make_error(m_args.invalid(key, *problem));
        return value;
    }
    Result<std::optional<std::string>, std::string> comment() const
    {
        auto value = TRY(m_args.opt<std::string>("comment"));
        if (value) {
            if (auto problem = comment_problem(*value))
                return make_error(m_args.invalid("comment", *problem));
        }
        return value;
    }

private:
    Args& m_args;
};

// An edit, delete or move of a worklog the store does not hold could only ever be refused by Jira
// (or name another person's worklog): it is refused here and nothing is queued.
Result<void, std::string> check_known(cache::Db& db, std::string const& worklog_id)
{
    auto known = cache::is_worklog_known(db, worklog_id);
    if (known.is_error())
        return make_error(known.error().text());
    if (!known.value())
        return make_error(std::string(cache::NOT_FOUND_ERROR));
    return {};
}

asio::awaitable<CmdResult> create_worklog(AppContext& app, Args args)
{
    auto decode = [&]() -> Result<std::string, std::string> {
        WriteArgs in(args);
        auto issue_id = TRY(in.issue_id("issueId"));
        auto started = TRY(in.start("startedAtMs"));
        auto duration = TRY(in.duration("durationSec"));
        auto comment = TRY(in.comment());
        if (!app.db)
            return make_error(std::string(STORE_NOT_OPEN));
        return enqueue_create_offline(app, *app.db, issue_id, started, duration, comment);
    };
    auto local_id = decode();
    if (local_id.is_error())
        co_return make_error(local_id.release_error());
    sync::trigger_flush(app);
    schedule_rebuild_menu(app);
    co_return Json(nullptr);
}

asio::awaitable<CmdResult> update_worklog(AppContext& app, Args args)
{
    auto run = [&]() -> Result<void, std::string> {
        WriteArgs in(args);
        auto issue_id = TRY(in.issue_id("issueId"));
        auto worklog_id = TRY(in.worklog_id("worklogId"));
        auto duration = TRY(in.duration("durationSec"));
        auto started = TRY(in.optional_start("startedAtMs"));
        auto comment = TRY(in.comment());
        if (!app.db)
            return make_error(std::string(STORE_NOT_OPEN));
        TRY(check_known(*app.db, worklog_id));
        return enqueue_update_offline(app, *app.db, issue_id, worklog_id, started, duration, comment);
    };
    auto done = run();
    if (done.is_error())
        co_return make_error(done.release_error());
    sync::trigger_flush(app);
    co_return Json(nullptr);
}

asio::awaitable<CmdResult> delete_worklog(AppContext& app, Args args)
{
    auto run = [&]() -> Result<void, std::string> {
        WriteArgs in(args);
        auto issue_id = TRY(in.issue_id("issueId"));
        auto worklog_id = TRY(in.worklog_id("worklogId"));
        if (!app.db)
            return make_error(std::string(STORE_NOT_OPEN));
        TRY(check_known(*app.db, worklog_id));
        return enqueue_delete_offline(app, *app.db, issue_id, worklog_id);
    };
    auto done = run();
    if (done.is_error())
        co_return make_error(done.release_error());
    sync::trigger_flush(app);
    co_return Json(nullptr);
}

asio::awaitable<CmdResult> move_worklog(AppContext& app, Args args)
{
    auto run = [&]() -> Result<std::string, std::string> {
        WriteArgs in(args);
        auto old_issue_id = TRY(in.issue_id("oldIssueId"));
        auto old_worklog_id = TRY(in.worklog_id("oldWorklogId"));
        auto old_issue_key = TRY(args.req<std::string>("oldIssueKey"));
        auto new_issue_id = TRY(in.issue_id("newIssueId"));
        auto started = TRY(in.start("startedAtMs"));
        auto duration = TRY(in.duration("durationSec"));
        auto comment = TRY(in.comment());
        if (!app.db)
            return make_error(std::string(STORE_NOT_OPEN));
        TRY(check_known(*app.db, old_worklog_id));
        return enqueue_move_offline(app, *app.db, old_issue_id, old_worklog_id, old_issue_key, new_issue_id, started,
            duration, comment);
    };
    auto new_id = run();
    if (new_id.is_error())
        co_return make_error(new_id.release_error());
    sync::trigger_flush(app);
    schedule_rebuild_menu(app);
    Json answer = Json::object();
    answer["newId"] = new_id.release_value();
    answer["warning"] = nullptr;
    co_return answer;
}

} // namespace

} // namespace kolvex::commands

KOLVEX_REGISTER_COMMANDS(worklog_commands, [](kolvex::commands::CommandTable& table) {
    table.add_task("create_worklog", kolvex::commands::create_worklog);
    table.add_task("update_worklog", kolvex::commands::update_worklog);
    table.add_task("delete_worklog", kolvex::commands::delete_worklog);
    table.add_task("move_worklog", kolvex::commands::move_worklog);
})
