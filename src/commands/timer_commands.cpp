// The timer commands: start, stop (with or without saving), discard, switch, edit and read the one
// running timer, and quit. Every change is made in memory first and then mirrored into the store's
// timer row, under AppContext::timer_ops (see timer_commands.hpp).

#include "commands/timer_commands.hpp"

#include "cache/active_timer.hpp"
#include "cache/issues.hpp"
#include "cache/unclaimed_drafts.hpp"
#include "commands/command_table.hpp"
#include "commands/worklog_commands.hpp"
#include "commands/write_checks.hpp"
#include "state/events.hpp"
#include "sync/flush.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace kolvex::commands {

StopTimerResult StopTimerResult::jira(std::string worklog_id)
{
    StopTimerResult result;
    result.kind = Kind::Jira;
    result.worklog_id = std::move(worklog_id);
    return result;
}

StopTimerResult StopTimerResult::no_op() { return {}; }

StopTimerResult StopTimerResult::draft(std::int64_t draft_id, std::int64_t started_at_ms, std::uint64_t duration_sec,
    std::optional<std::string> comment)
{
    StopTimerResult result;
    result.kind = Kind::Draft;
    result.draft_id = draft_id;
    result.started_at_ms = started_at_ms;
    result.duration_sec = duration_sec;
    result.comment = std::move(comment);
    return result;
}

Json StopTimerResult::to_json() const
{
    Json out = Json::object();
    switch (kind) {
    case Kind::Jira:
        out["kind"] = "jira";
        out["worklogId"] = worklog_id;
        break;
    case Kind::NoOp:
        out["kind"] = "noOp";
        break;
    case Kind::Draft:
        out["kind"] = "draft";
        out["draftId"] = draft_id;
        out["startedAtMs"] = started_at_ms;
        out["durationSec"] = duration_sec;
        out["comment"] = comment ? Json(*comment) : Json(nullptr);
        break;
    }
    return out;
}

void schedule_rebuild_menu(AppContext& app)
{
    try {
        app.shell.post_to_main([&shell = app.shell] { shell.rebuild_tray_menu(); });
    } catch (...) {
        // The menu shows the old timer until the next rebuild; nothing else depends on it.
    }
}

std::optional<std::string> timer_start_problem(std::int64_t started_at_ms, std::int64_t now_ms)
{
    if (auto problem = instant_problem(started_at_ms))
        return problem;
    if (started_at_ms > now_ms && started_at_ms - now_ms > MAX_FUTURE_START_MS)
        return std::string("the start lies more than 5 minutes in the future");
    return std::nullopt;
}

namespace {

// What a timer change leaves to do once timer_ops is released: the flush it asked for and the
// menu rebuilds, which run on the main thread after every lock is gone.
struct After {
    bool flush { false };
    int rebuilds { 0 };

    void run(AppContext& app) const
    {
        if (flush)
            sync::trigger_flush(app);
        for (int i = 0; i < rebuilds; ++i)
            schedule_rebuild_menu(app);
    }
};

// Runs `change` under timer_ops, then what it left to do.
template<typename F>
auto timer_change(AppContext& app, F&& change)
{
    After after;
    auto result = [&] {
        std::lock_guard ops(app.timer_ops);
        return std::forward<F>(change)(after);
    }();
    after.run(app);
    return result;
}

Result<void, std::string> store_error(cache::StoreError const& error) { return make_error(error.text()); }

// The whole seconds a run lasted; none when it cannot be booked at all: a start in the future (a
// clock set back, or a start moved ahead) or outside the years Jira writes.
std::optional<std::int64_t> elapsed_seconds(std::int64_t started_at_ms, std::int64_t now_ms)
{
    if (instant_problem(started_at_ms) || instant_problem(now_ms) || now_ms < started_at_ms)
        return std::nullopt;
    return (now_ms - started_at_ms) / 1000;
}

// The issue a timer is started or put on, as it will be booked: the worklog goes to the id, and
// the key only names it. When the issue cache knows the id, its key is taken (a key the caller
// passed under another id would send the duplicate check of a retried create to another issue
// than the create itself). A key the cache knows under another id, with an id it does not know,
// cannot be told apart from a mistake and is refused. Without an id, or when the cache cannot be
// read, the key stays as given.
Result<std::optional<std::string>, std::string> agreed_issue_key(cache::Db& db, std::optional<std::string> issue_key,
    std::optional<std::string> const& issue_id)
{
    if (!issue_id)
        return issue_key;
    auto by_id = cache::get_issue_by_id(db, *issue_id);
    if (by_id.has_value() && by_id.value())
        return std::optional<std::string> { by_id.value()->issue_key };
    if (!issue_key)
        return issue_key;
    auto by_key = cache::get_issue_by_key(db, *issue_key);
    if (by_key.has_value() && by_key.value() && by_key.value()->issue_id != *issue_id)
        return make_error("issue key " + *issue_key + " belongs to issue " + by_key.value()->issue_id + ", not to " + *issue_id);
    return issue_key;
}

// The stop routine with timer_ops held.
Result<StopTimerResult, std::string> stop_locked(AppContext& app, After& after)
{
    auto running = app.timer.get();
    if (!running)
        return StopTimerResult::no_op();
    if (!app.db)
        return make_error(std::string(STORE_NOT_OPEN));
    cache::Db& db = *app.db;

    auto result = StopTimerResult::no_op();
    auto elapsed = elapsed_seconds(running->started_at, app.clock.now_ms());
    if (elapsed && *elapsed >= MIN_BOOKED_RUN_SECONDS && running->issue_id) {
        auto seconds = static_cast<std::uint64_t>(*elapsed);
        if (running->issue_key)
            (void)cache::ensure_issue_min(db, *running->issue_key, *running->issue_id);
        // The run is queued and the stored timer cleared in one transaction: a crash between the
        // two would bring the timer back at the next start, and its stop would book the run again.
        // A failure leaves the timer as it was, in memory and in the store: a later stop tries again.
        auto local_id = enqueue_create_offline(app, db, *running->issue_id, running->started_at, seconds,
            running->comment, cache::StoredTimer::Clear);
        if (local_id.is_error())
            return make_error(local_id.release_error());
        after.flush = true;
        result = StopTimerResult::jira(local_id.release_value());
        app.timer.set(std::nullopt);
    } else if (elapsed && *elapsed >= MIN_BOOKED_RUN_SECONDS) {
        // A ticketless run is kept until the main page makes it a draft of the user's account: kept
        // and the stored timer cleared in one transaction, so no crash or exit loses it or keeps both.
        // A failure leaves the timer as it was: a later stop tries again.
        auto kept = cache::keep_stopped_run(db, running->started_at, *elapsed, running->comment);
        if (kept.is_error())
            return make_error(kept.error().text());
        result = StopTimerResult::draft(kept.value(), running->started_at, static_cast<std::uint64_t>(*elapsed), running->comment);
        app.timer.set(std::nullopt);
        auto waiting = cache::list_unclaimed_drafts(db);
        app.events.emit(events::unclaimed_drafts_changed, Json(waiting.has_value() ? waiting->size() : 1));
    } else {
        app.timer.set(std::nullopt);
        if (auto cleared = cache::clear_active_timer(db); cleared.is_error())
            return make_error(cleared.error().text());
    }
    ++after.rebuilds;
    if (result.kind != StopTimerResult::Kind::Jira)
        app.events.emit(events::worklog_saved, Json(running->started_at));
    app.events.emit(events::timer_stopped, Json(running->started_at));
    return result;
}

// The start routine with timer_ops held.
Result<void, std::string> start_locked(AppContext& app, std::optional<std::string> issue_key,
    std::optional<std::string> issue_id, std::optional<std::int64_t> started_at_ms, std::optional<std::string> comment,
    After& after)
{
    auto running = app.timer.get();
    if (running && running->issue_key == issue_key && running->issue_id == issue_id)
        return {};
    auto now = app.clock.now_ms();
    if (started_at_ms) {
        if (auto problem = timer_start_problem(*started_at_ms, now))
            return make_error(*problem);
    }
    if (issue_id) {
        if (auto problem = issue_id_problem(*issue_id))
            return make_error(*problem);
    }
    if (!app.db)
        return make_error(std::string(STORE_NOT_OPEN));
    issue_key = TRY(agreed_issue_key(*app.db, std::move(issue_key), issue_id));
    if (running && running->issue_key == issue_key && running->issue_id == issue_id)
        return {};
    if (running) {
        // A ticketless run it made stays among the unclaimed drafts for the main page.
        auto stopped = stop_locked(app, after);
        if (stopped.is_error())
            return make_error(stopped.release_error());
    }
    timer::ActiveTimer next { std::move(issue_key), std::move(issue_id), started_at_ms.value_or(now), std::move(comment) };
    app.timer.set(next);
    if (auto saved = cache::save_active_timer(*app.db, next); saved.is_error())
        return store_error(saved.error());
    ++after.rebuilds;
    return {};
}

// Changes the running timer in place and stores the result. No timer: nothing happens and the
// answer is false.
template<typename F>
Result<bool, std::string> edit_running(AppContext& app, F&& edit)
{
    auto edited = app.timer.with([&](TimerState& state) -> TimerState {
        if (state)
            std::forward<F>(edit)(*state);
        return state;
    });
    if (!edited)
        return false;
    if (!app.db)
        return make_error(std::string(STORE_NOT_OPEN));
    if (auto saved = cache::save_active_timer(*app.db, *edited); saved.is_error())
        return make_error(saved.error().text());
    return true;
}

// --- The commands -------------------------------------------------------------------------------

asio::awaitable<CmdResult> start_timer_command(AppContext& app, Args args)
{
    auto run = [&]() -> Result<void, std::string> {
        auto issue_key = TRY(args.opt<std::string>("issueKey"));
        auto issue_id = TRY(args.opt<std::string>("issueId"));
        auto started = TRY(args.opt<std::int64_t>("startedAtMs"));
        auto comment = TRY(args.opt<std::string>("comment"));
        if (issue_id) {
            if (auto problem = issue_id_problem(*issue_id))
                return make_error(args.invalid("issueId", *problem));
        }
        if (started) {
            if (auto problem = timer_start_problem(*started, app.clock.now_ms()))
                return make_error(args.invalid("startedAtMs", *problem));
        }
        if (comment) {
            // The comment becomes the worklog's when the timer stops.
            if (auto problem = comment_problem(*comment))
                return make_error(args.invalid("comment", *problem));
        }
        return start_timer(app, std::move(issue_key), std::move(issue_id), started, std::move(comment));
    };
    auto done = run();
    if (done.is_error())
        co_return make_error(done.release_error());
    co_return Json(nullptr);
}

asio::awaitable<CmdResult> stop_timer_command(AppContext& app, Args)
{
    auto stopped = stop_timer_inner(app);
    if (stopped.is_error())
        co_return make_error(stopped.release_error());
    co_return stopped.value().to_json();
}

asio::awaitable<CmdResult> stop_timer_no_save(AppContext& app, Args)
{
    auto done = timer_change(app, [&](After& after) -> Result<void, std::string> {
        if (!app.timer.get())
            return {};
        if (!app.db)
            return make_error(std::string(STORE_NOT_OPEN));
        auto removed = app.timer.with([](TimerState& state) { return std::exchange(state, std::nullopt); });
        if (!removed)
            return {};
        if (auto cleared = cache::clear_active_timer(*app.db); cleared.is_error())
            return store_error(cleared.error());
        ++after.rebuilds;
        app.events.emit(events::worklog_saved, Json(removed->started_at));
        app.events.emit(events::timer_stopped, Json(removed->started_at));
        return {};
    });
    if (done.is_error())
        co_return make_error(done.release_error());
    co_return Json(nullptr);
}

asio::awaitable<CmdResult> discard_timer(AppContext& app, Args)
{
    auto done = timer_change(app, [&](After& after) -> Result<void, std::string> {
        if (!app.db)
            return make_error(std::string(STORE_NOT_OPEN));
        auto removed = app.timer.with([](TimerState& state) { return std::exchange(state, std::nullopt); });
        if (auto cleared = cache::clear_active_timer(*app.db); cleared.is_error())
            return store_error(cleared.error());
        ++after.rebuilds;
        if (removed)
            app.events.emit(events::timer_stopped, Json(removed->started_at));
        return {};
    });
    if (done.is_error())
        co_return make_error(done.release_error());
    co_return Json(nullptr);
}

asio::awaitable<CmdResult> switch_timer_to_issue(AppContext& app, Args args)
{
    auto run = [&]() -> Result<void, std::string> {
        auto issue_key = TRY(args.req<std::string>("issueKey"));
        auto issue_id = TRY(args.req<std::string>("issueId"));
        if (auto problem = issue_id_problem(issue_id))
            return make_error(args.invalid("issueId", *problem));
        return timer_change(app, [&](After& after) -> Result<void, std::string> {
            auto running = app.timer.get();
            if (running && running->issue_key == issue_key)
                return {};
            // A refused issue must not stop the running timer first.
            if (app.db)
                TRY(agreed_issue_key(*app.db, issue_key, issue_id));
            auto stopped = stop_locked(app, after);
            if (stopped.is_error())
                return make_error(stopped.release_error());
            // The old comment belongs to the old run.
            return start_locked(app, issue_key, issue_id, app.clock.now_ms(), std::nullopt, after);
        });
    };
    auto done = run();
    if (done.is_error())
        co_return make_error(done.release_error());
    co_return Json(nullptr);
}

asio::awaitable<CmdResult> quit_app(AppContext& app, Args)
{
    co_await stop_for_exit(app);
    app.shell.request_exit(0);
    co_return Json(nullptr);
}

// The main page has settled the account's running-timer row after the stop of the run that
// started at "startedAtMs".
CmdResult timer_mirror_settled(AppContext& app, Args& args)
{
    auto started = TRY(args.req<std::int64_t>("startedAtMs"));
    app.mirror_settled_start.store(started);
    return Json(nullptr);
}

CmdResult update_timer_start(AppContext& app, Args& args)
{
    auto started = TRY(args.req<std::int64_t>("startedAtMs"));
    if (auto problem = timer_start_problem(started, app.clock.now_ms()))
        return make_error(args.invalid("startedAtMs", *problem));
    auto edited = timer_change(app, [&](After&) {
        return edit_running(app, [&](timer::ActiveTimer& timer) { timer.started_at = started; });
    });
    if (edited.is_error())
        return make_error(edited.release_error());
    return Json(nullptr);
}

CmdResult update_timer_comment(AppContext& app, Args& args)
{
    auto comment = TRY(args.opt<std::string>("comment"));
    if (comment) {
        if (auto problem = comment_problem(*comment))
            return make_error(args.invalid("comment", *problem));
    }
    auto edited = timer_change(app, [&](After&) {
        return edit_running(app, [&](timer::ActiveTimer& timer) { timer.comment = comment; });
    });
    if (edited.is_error())
        return make_error(edited.release_error());
    return Json(nullptr);
}

CmdResult assign_ticket_to_active_timer(AppContext& app, Args& args)
{
    auto issue_key = TRY(args.req<std::string>("issueKey"));
    auto issue_id = TRY(args.req<std::string>("issueId"));
    if (auto problem = issue_id_problem(issue_id))
        return make_error(args.invalid("issueId", *problem));
    auto assigned = timer_change(app, [&](After& after) -> Result<void, std::string> {
        if (!app.timer.get())
            return make_error(std::string(NO_ACTIVE_TIMER));
        if (!app.db)
            return make_error(std::string(STORE_NOT_OPEN));
        auto key = TRY(agreed_issue_key(*app.db, issue_key, issue_id));
        auto edited = TRY(edit_running(app, [&](timer::ActiveTimer& timer) {
            timer.issue_key = key;
            timer.issue_id = issue_id;
        }));
        if (!edited)
            return make_error(std::string(NO_ACTIVE_TIMER));
        ++after.rebuilds;
        return {};
    });
    if (assigned.is_error())
        return make_error(assigned.release_error());
    app.events.emit(events::timer_state_changed, Json(nullptr));
    return Json(nullptr);
}

// Whether a run that started at "startedAtMs" ended here (cache::timer_run_ended): the main page
// asks before it starts the timer from the account's mirror.
CmdResult timer_run_ended(AppContext& app, Args& args)
{
    auto started = TRY(args.req<std::int64_t>("startedAtMs"));
    if (!app.db)
        return make_error(std::string(STORE_NOT_OPEN));
    auto ended = cache::timer_run_ended(*app.db, started);
    if (ended.is_error())
        return make_error(ended.error().text());
    return Json(ended.value());
}

CmdResult get_timer_state(AppContext& app, Args&)
{
    return timer::TimerStateDto::from(app.timer.get()).to_json();
}

Json unclaimed_draft_json(cache::UnclaimedDraft const& draft)
{
    return Json {
        { "id", draft.id },
        { "startedAtMs", draft.started_at_ms },
        { "durationSec", draft.duration_sec },
        { "comment", draft.comment ? Json(*draft.comment) : Json(nullptr) },
        { "createdAtMs", draft.created_at_ms },
    };
}

CmdResult list_unclaimed_drafts(AppContext& app, Args&)
{
    if (!app.db)
        return make_error(std::string(STORE_NOT_OPEN));
    auto drafts = cache::list_unclaimed_drafts(*app.db);
    if (drafts.is_error())
        return make_error(drafts.error().text());
    Json out = Json::array();
    for (auto const& draft : drafts.value())
        out.push_back(unclaimed_draft_json(draft));
    return out;
}

// Takes one kept run off the list once a page made it a draft (or queued it). An id that is not on
// the list (claimed already) is no error.
CmdResult claim_unclaimed_draft(AppContext& app, Args& args)
{
    auto id = TRY(args.req<std::int64_t>("id"));
    if (!app.db)
        return make_error(std::string(STORE_NOT_OPEN));
    auto claimed = cache::claim_unclaimed_draft(*app.db, id);
    if (claimed.is_error())
        return make_error(claimed.error().text());
    if (claimed.value()) {
        auto waiting = cache::list_unclaimed_drafts(*app.db);
        app.events.emit(events::unclaimed_drafts_changed, Json(waiting.has_value() ? waiting->size() : 0));
    }
    return Json(nullptr);
}

} // namespace

asio::awaitable<void> stop_for_exit(AppContext& app)
{
    auto running = app.timer.get();
    // Only a report that comes after this stop counts (an earlier run may have had the same start).
    app.mirror_settled_start.store(INT64_MIN);
    // A failed stop must not keep the user from quitting; the stored timer row then survives and
    // the timer goes on at the next start.
    auto stopped = stop_timer_inner(app);
    if (!running || stopped.is_error())
        co_return;
    auto const step = std::chrono::milliseconds(20);
    for (auto waited = std::chrono::milliseconds(0); waited < app.timings.exit_mirror_wait; waited += step) {
        if (app.mirror_settled_start.load() == running->started_at)
            co_return;
        co_await sleep_for(std::min(step, app.timings.exit_mirror_wait - waited));
    }
}

Result<StopTimerResult, std::string> stop_timer_inner(AppContext& app)
{
    return timer_change(app, [&](After& after) { return stop_locked(app, after); });
}

Result<void, std::string> start_timer(AppContext& app, std::optional<std::string> issue_key,
    std::optional<std::string> issue_id, std::optional<std::int64_t> started_at_ms, std::optional<std::string> comment)
{
    return timer_change(app, [&](After& after) {
        return start_locked(app, std::move(issue_key), std::move(issue_id), started_at_ms, std::move(comment), after);
    });
}

} // namespace kolvex::commands

KOLVEX_REGISTER_COMMANDS(timer_commands, [](kolvex::commands::CommandTable& table) {
    using namespace kolvex::commands;
    table.add_task("start_timer", start_timer_command);
    table.add_task("stop_timer", stop_timer_command);
    table.add_task("stop_timer_no_save", stop_timer_no_save);
    table.add_task("discard_timer", discard_timer);
    table.add_task("switch_timer_to_issue", switch_timer_to_issue);
    table.add_task("quit_app", quit_app);
    table.add_sync("update_timer_start", update_timer_start);
    table.add_sync("update_timer_comment", update_timer_comment);
    table.add_sync("assign_ticket_to_active_timer", assign_ticket_to_active_timer);
    table.add_sync("get_timer_state", get_timer_state);
    table.add_sync("timer_run_ended", timer_run_ended);
    table.add_sync("timer_mirror_settled", timer_mirror_settled);
    table.add_sync("list_unclaimed_drafts", list_unclaimed_drafts);
    table.add_sync("claim_unclaimed_draft", claim_unclaimed_draft);
})
