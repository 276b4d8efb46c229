#include "sync/flush.hpp"

#include "cache/issues.hpp"
#include "cache/refused_writes.hpp"
#include "cache/worklogs.hpp"
#include "jira/formats.hpp"
#include "jira/records.hpp"
#include "jira/worklog_records.hpp"
#include "runtime/runtime.hpp"
#include "sync/connectivity.hpp"
#include "state/events.hpp"
#include "sync/jira_access.hpp"
#include "telemetry/tracing.hpp"

#include "jira/config.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>

namespace kolvex::sync {

namespace {

std::string text_of(std::optional<std::string> const& value)
{
    return value.value_or(std::string {});
}

bool is_local_id(std::optional<std::string> const& worklog_id)
{
    return worklog_id && cache::is_local_worklog_id(*worklog_id);
}

// |a - b| without overflow, saturated at the largest signed 64-bit value.
std::int64_t distance(std::int64_t a, std::int64_t b)
{
    auto wide = static_cast<__int128>(a) - static_cast<__int128>(b);
    if (wide < 0)
        wide = -wide;
    auto max = static_cast<__int128>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(wide > max ? max : wide);
}

OpOutcome done()
{
    return OpOutcome { OpOutcome::Kind::Done, {}, {}, false };
}

OpOutcome retry(std::string message, std::optional<std::int64_t> delay_ms = {})
{
    return OpOutcome { OpOutcome::Kind::Retry, std::move(message), delay_ms, false };
}

OpOutcome offline(bool requeued = false)
{
    return OpOutcome { OpOutcome::Kind::Offline, {}, {}, requeued };
}

OpOutcome refused(jira::JiraError const& error, bool gone = false)
{
    OpOutcome outcome { OpOutcome::Kind::Refused, error.text(), {}, false, error.status() };
    outcome.gone = gone;
    return outcome;
}

// A failed request: offline when Jira was out of reach, else a retry with the error's text (and
// with the wait a rate limit asked for, never longer than the longest back-off, so that a queued
// write is tried again at least that often).
OpOutcome classify(AppContext& app, jira::JiraError const& error)
{
    if (jira::is_network_failure(error))
        return offline();
    std::optional<std::int64_t> delay;
    if (auto wait = requested_wait(app, error))
        delay = wait->count();
    return retry(error.text(), delay);
}

// A failed write request: as classify, except that an answer no retry can change ends the row.
OpOutcome classify_write(AppContext& app, jira::JiraError const& error)
{
    if (jira::is_refused_for_good(error))
        return refused(error);
    return classify(app, error);
}

// Ends a row Jira refused for good: it leaves the queue, the worklog's row shows the refusal, and
// the pages hear of it once. False when the store could not record it (the row then waits to be
// tried again, so that nothing is lost).
bool record_refused(AppContext& app, cache::Db& db, cache::PendingOp const& op, OpOutcome const& outcome)
{
    auto const refusal = outcome.gone ? cache::Refusal::Gone : cache::Refusal::Failed;
    if (cache::end_refused_write(db, op, outcome.message, refusal).is_error())
        return false;
    std::fprintf(stderr, "outbox flush: queued %s ended, refused by Jira: %s\n", std::string(cache::op_text(op.op)).c_str(),
        outcome.message.c_str());
    emit_warning(app, op, std::string(REFUSED_BY_JIRA) + outcome.message);
    app.events.emit(events::worklog_saved, Json(op.started_at_ms.value_or(0)));
    return true;
}

// Sets aside the queue rows that cannot be read, each with a log line and one "sync-warning".
// False when there was none (the listing failed for another reason) or the store failed.
bool set_aside_unreadable(AppContext& app, cache::Db& db)
{
    auto set_aside = cache::set_aside_unreadable_rows(db);
    if (set_aside.is_error() || set_aside.value().empty())
        return false;
    for (auto const& row : set_aside.value()) {
        std::fprintf(stderr, "outbox flush: queue row %lld set aside, it cannot be read: %s\n", static_cast<long long>(row.id),
            row.reason.c_str());
        emit_warning(app, cache::PendingOp {}, std::string(UNREADABLE_ROW) + row.reason);
    }
    emit_pending_count(app);
    return true;
}

bool is_not_found(jira::JiraError const& error)
{
    return error.is_api() && error.status() == 404;
}

// Whether a local row other than the worklog `own_local_id` stands for holds this Jira id: a
// worklog the store already knows (created here, or fetched) is another worklog of the user's,
// never the one a retried create made. Taking it would give two local worklogs one Jira worklog,
// and an edit of one would change the other. A store that cannot be read holds it, so that
// nothing is taken on a guess (the create then posts, as it would with nothing found). The row
// of the create itself: its own local id as client id, or its Jira id already recorded.
bool held_by_another_worklog(cache::Db& db, std::string const& jira_id, std::optional<std::string> const& own_local_id)
{
    auto row = cache::get_worklog(db, jira_id);
    if (row.is_error())
        return true;
    if (!row.value())
        return false;
    if (!own_local_id)
        return true;
    return row.value()->client_id != own_local_id && row.value()->worklog_id != *own_local_id;
}

// A create's POST that Jira refused outright: it made nothing (a 4xx answer other than a time-out).
// Anything else (no answer, a cut one, a 5xx, an answer that does not read) may have made the
// worklog.
bool refused_outright(jira::JiraError const& error)
{
    return error.is_api() && error.status() >= 400 && error.status() < 500 && error.status() != 408;
}

// A POST that never left: the connection (or its TLS handshake) could not be made, so not one
// byte of the request reached Jira and nothing can have been made.
bool never_left(jira::JiraError const& error)
{
    return error.is_http() && error.http_error().is_connect;
}

// Where a POST failed: forgets the send when Jira refused it outright or the request never left
// (nothing was made, so the next try posts at once instead of waiting to look on Jira first), and
// says what to do with the row.
OpOutcome post_failed(AppContext& app, cache::Db& db, cache::PendingOp const& op, jira::JiraError const& error)
{
    if (refused_outright(error) || never_left(error))
        (void)cache::clear_sent(db, op.id);
    return classify_write(app, error);
}

// What the settings file looks like from outside: a save replaces the file (a new inode), a forget
// removes it. Compared before every row, so a run notices a changed connection without reading the
// settings (and the keyring) each time.
struct SettingsStamp {
    bool exists { false };
    ino_t inode { 0 };
    std::int64_t mtime_ns { 0 };
    off_t size { 0 };
    bool operator==(SettingsStamp const&) const = default;
};

SettingsStamp stamp_settings()
{
    struct stat st { };
    if (::stat(jira::config_path().c_str(), &st) != 0)
        return {};
    return { true, st.st_ino, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, st.st_size };
}

} // namespace

std::int64_t backoff_delay_ms(std::int64_t attempts, Timings const& timings)
{
    auto shift = std::clamp<std::int64_t>(attempts, 0, 20);
    auto base = static_cast<std::int64_t>(timings.retry_base.count());
    auto cap = static_cast<std::int64_t>(timings.retry_cap.count());
    // base < 2^43 in any sane setting, so the shift cannot overflow before the cap applies.
    auto delay = base << shift;
    return std::min(delay, cap);
}

void trigger_flush(AppContext& app)
{
    app.runtime.spawn(flush_outbox(app));
}

asio::awaitable<void> flush_outbox(AppContext& app)
{
    if (app.flushing.exchange(true, std::memory_order_seq_cst))
        co_return; // a run is under way: this request is dropped
    {
        // Released on every way out, shutdown included, or no flush would ever run again.
        struct Release {
            AppContext& app;
            ~Release() { app.flushing.store(false, std::memory_order_seq_cst); }
        } release { app };
        // One performance transaction per run, a span per row it sends.
        auto trace = telemetry::start_transaction("outbox flush", "sync.flush");
        try {
            co_await flush_loop(app, &trace);
        } catch (std::exception const& e) {
            std::fprintf(stderr, "outbox flush failed: %s\n", e.what());
        }
    }
    emit_pending_count(app);
}

asio::awaitable<void> flush_loop(AppContext& app, telemetry::Span const* trace)
{
    auto db = app.db; // keeps the store alive for the run
    if (!db)
        co_return;
    auto stamp = stamp_settings();
    auto connection = co_await offload(app.runtime, [&app] { return load_jira_connection(app); });
    if (connection.is_error())
        co_return;
    auto const& client = connection.value().client;
    // Only the rows queued for this site and account (and rows from before sites were recorded):
    // the others wait, kept, until their own connection is saved again.
    cache::QueueFilter const filter { connection.value().site, app.timings.recheck_unanswered.count() };
    for (;;) {
        if (!is_online(app))
            co_return;
        // The connection changed under the run (forgotten, or another site saved): rows queued
        // for the new connection must not go to the old site with the old credentials. The run
        // ends; the next one builds its client from the new settings.
        if (auto now = stamp_settings(); now != stamp) {
            auto reloaded = co_await offload(app.runtime, [&app] { return load_jira_connection(app); });
            if (reloaded.is_error() || reloaded.value().site != connection.value().site
                || reloaded.value().client.base_url() != client.base_url()
                || reloaded.value().client.authorization() != client.authorization())
                co_return;
            stamp = now;
        }
        auto listed = cache::list_queued_ops(*db, filter);
        if (listed.is_error()) {
            // One damaged row must not stop the queue: set it aside and list the others again.
            if (set_aside_unreadable(app, *db))
                continue;
            co_return;
        }
        if (listed.value().empty())
            co_return;
        // The row as it stands when claimed: an enqueue may have folded new values into it since
        // the listing, or removed it (then there is nothing to send; list again).
        auto claimed = cache::set_pending_in_flight(*db, listed.value().front().id);
        if (claimed.is_error())
            co_return;
        if (!claimed.value())
            continue;
        auto const op = std::move(*claimed.value());
        auto step = trace ? trace->child("jira.worklog." + std::string(cache::op_text(op.op)),
                        std::string(cache::op_text(op.op)))
                          : telemetry::Span {};
        OpOutcome outcome;
        try {
            outcome = co_await process_op(app, *db, client, op);
        } catch (std::exception const& e) {
            // The row must not stay "in flight" until the next start: put it back to be tried later.
            outcome = OpOutcome { OpOutcome::Kind::Retry, std::string("internal error: ") + e.what(), {}, false };
        }
        if (outcome.kind != OpOutcome::Kind::Done)
            step.set_status(outcome.kind == OpOutcome::Kind::Offline ? "unavailable" : "aborted");
        step.finish();
        switch (outcome.kind) {
        case OpOutcome::Kind::Done:
            emit_pending_count(app);
            continue;
        case OpOutcome::Kind::Retry:
            (void)cache::requeue_deferred(*db, op.id, outcome.message,
                outcome.delay_ms.value_or(backoff_delay_ms(op.attempts, app.timings)));
            emit_pending_count(app);
            co_return;
        case OpOutcome::Kind::Offline:
            if (!outcome.requeued)
                (void)cache::requeue_offline(*db, op.id);
            set_online(app, false);
            co_return;
        case OpOutcome::Kind::Refused:
            // The rows behind it go on: a refusal holds nothing back.
            if (record_refused(app, *db, op, outcome)) {
                emit_pending_count(app);
                continue;
            }
            (void)cache::requeue_deferred(*db, op.id, outcome.message, backoff_delay_ms(op.attempts, app.timings));
            emit_pending_count(app);
            co_return;
        }
    }
}

std::optional<std::string> expected_author(AppContext& app, cache::Db& db, cache::PendingOp const& op)
{
    if (op.local_worklog_id) {
        auto row = cache::get_worklog(db, *op.local_worklog_id);
        if (row.has_value() && row.value() && !row.value()->author_account_id.empty())
            return row.value()->author_account_id;
    }
    auto account = app.account_id.get();
    if (account && !account->empty())
        return account;
    return std::nullopt;
}

asio::awaitable<Result<std::optional<std::string>, jira::JiraError>> find_existing(AppContext& app, cache::Db& db,
    jira::JiraClient const& client, std::string_view issue, std::int64_t start_ms, std::int64_t duration_sec,
    std::optional<std::string> const& author, std::optional<std::string> const& own_local_id)
{
    auto listed = co_await offload(app.runtime, [&client, issue] { return client.get_worklogs(issue); });
    if (listed.is_error())
        co_return make_error(listed.release_error());
    for (auto const& worklog : listed.value()) {
        if (author && worklog.author.account_id != *author)
            continue;
        auto started = jira::parse_jira_datetime(worklog.started).value_or(0);
        if (distance(started, start_ms) > 60'000)
            continue;
        auto spent = static_cast<std::int64_t>(std::min<std::uint64_t>(worklog.time_spent_seconds,
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
        if (distance(spent, duration_sec) > 59)
            continue;
        if (held_by_another_worklog(db, worklog.id, own_local_id))
            continue;
        co_return std::optional<std::string> { worklog.id };
    }
    co_return std::optional<std::string> {};
}

namespace {

// One row being sent: where it goes and what it says. Each operation below reads the row, makes
// its requests and records the answer; none holds a store lock across a request.
struct Send {
    AppContext& app;
    cache::Db& db;
    jira::JiraClient const& client;
    cache::PendingOp const& op;

    std::int64_t start() const { return op.started_at_ms.value_or(0); }
    std::int64_t duration() const { return std::max<std::int64_t>(op.duration_sec.value_or(0), 0); }
    std::string issue_id() const { return text_of(op.issue_id); }
    std::string worklog_id() const { return text_of(op.worklog_id); }

    // The row is finished: it leaves the queue and the pages hear that a worklog was saved.
    OpOutcome finish() const
    {
        (void)cache::delete_pending(db, op.id);
        app.events.emit(events::worklog_saved, Json(start()));
        return done();
    }

    // The author a retried create must match; asks Jira who the user is when nothing local says.
    asio::awaitable<Result<std::optional<std::string>, jira::JiraError>> author_for_check() const
    {
        if (auto author = expected_author(app, db, op))
            co_return author;
        auto const& jira = client;
        auto me = co_await offload(app.runtime, [&jira] { return jira.get_myself(); });
        if (me.is_error())
            co_return make_error(me.release_error());
        co_return std::optional<std::string> { me.value().account_id };
    }

    // A create or move whose POST went out before with its outcome unknown may have made its
    // worklog: the one on `issue` (the issue the POST went to), if Jira has one. A check that does
    // not come back with Jira's full list fails, and the row waits: only a list without the
    // worklog may lead to posting it again. A row never sent made nothing.
    asio::awaitable<Result<std::optional<std::string>, jira::JiraError>> already_made_on(std::string const& issue) const
    {
        if (!op.sent_at_ms)
            co_return std::optional<std::string> {};
        auto author = co_await author_for_check();
        if (author.is_error())
            co_return make_error(author.release_error());
        co_return co_await find_existing(app, db, client, issue, start(), duration(), author.value(), op.local_worklog_id);
    }

    // The row's POST goes out now: recorded first, so that whatever happens to the answer or to
    // the program, the next try looks before it posts. None when that cannot be recorded (the
    // POST is then not sent).
    bool mark_sent() const { return cache::mark_sent(db, op.id).has_value(); }

    // The row's new worklog is on Jira as `jira_id`; `finished` is the store's record of it (the
    // queue step included). When the store cannot record it, the row goes back, still marked as
    // sent, and a later run finds the worklog on Jira and records it then.
    OpOutcome created(cache::StoreResult<void> finished, std::string const& jira_id) const
    {
        if (finished.is_error())
            return retry("could not record the worklog Jira made: " + finished.error().text());
        if (op.local_worklog_id)
            emit_reconciled(app, *op.local_worklog_id, jira_id);
        return done();
    }

    // The pages hear that a worklog was saved.
    OpOutcome saved(OpOutcome outcome) const
    {
        if (outcome.kind == OpOutcome::Kind::Done)
            app.events.emit(events::worklog_saved, Json(start()));
        return outcome;
    }

    // POSTs the row's values as a new worklog on `issue`; Jira's id of it. A new worklog without a
    // comment (none, or an empty one) carries no comment at all.
    asio::awaitable<Result<std::string, jira::JiraError>> post_on(std::string const& issue) const
    {
        auto const& jira = client;
        auto const comment = op.comment && !op.comment->empty() ? op.comment : std::nullopt;
        auto const at = start();
        auto const seconds = static_cast<std::uint64_t>(duration());
        auto posted = co_await offload(app.runtime, [&] { return jira.post_worklog(issue, at, seconds, comment); });
        if (posted.is_error())
            co_return make_error(posted.release_error());
        co_return posted.value().id;
    }

    // Whether the row's worklog is still on Jira after a PUT or DELETE of it was answered 404.
    // Jira answers 404 also when time tracking is off or the user may not see the issue, so the
    // issue's worklogs are read once: gone only when that list reads without the worklog. A list
    // Jira refuses (the issue unreadable) leaves it in place; a list that did not come back says
    // nothing, and its error is given.
    enum class Presence { Gone,
        Kept,
        Unknown };
    struct Looked {
        Presence presence;
        std::optional<jira::JiraError> error {};
    };
    asio::awaitable<Looked> look_after_not_found() const
    {
        auto const& jira = client;
        auto const issue = issue_id();
        auto listed = co_await offload(app.runtime, [&jira, &issue] { return jira.get_worklogs(issue); });
        if (listed.is_error()) {
            if (jira::is_refused_for_good(listed.error()))
                co_return Looked { Presence::Kept };
            co_return Looked { Presence::Unknown, listed.release_error() };
        }
        auto const id = worklog_id();
        bool const kept = std::any_of(listed.value().begin(), listed.value().end(),
            [&id](jira::WorklogEntry const& entry) { return entry.id == id; });
        co_return Looked { kept ? Presence::Kept : Presence::Gone };
    }
};

asio::awaitable<OpOutcome> send_create(Send const& send)
{
    auto const& op = send.op;
    auto const issue_id = send.issue_id();
    auto const issue_key = text_of(op.issue_key);
    auto const local_id = text_of(op.local_worklog_id);
    // Looked for on the issue the POST goes to: the id, whatever key the row carries.
    auto found = co_await send.already_made_on(issue_id);
    if (found.is_error())
        co_return classify(send.app, found.error());
    if (found.value()) {
        // Recorded like a fresh create, so edits queued on the local id follow it to Jira.
        co_return send.saved(send.created(cache::finish_create(send.db, op.id, local_id, *found.value(), issue_id, issue_key),
            *found.value()));
    }
    if (!send.mark_sent())
        co_return retry("could not record the send");
    auto posted = co_await send.post_on(issue_id);
    if (posted.is_error())
        co_return post_failed(send.app, send.db, op, posted.error());
    (void)cache::record_recent_for_issue_id(send.db, issue_id);
    co_return send.saved(send.created(cache::finish_create(send.db, op.id, local_id, posted.value(), issue_id, issue_key),
        posted.value()));
}

asio::awaitable<OpOutcome> send_update(Send const& send)
{
    auto const& op = send.op;
    if (is_local_id(op.worklog_id))
        co_return retry(std::string(WAITING_FOR_CREATE));
    auto const issue_id = send.issue_id();
    auto const worklog_id = send.worklog_id();
    auto const seconds = static_cast<std::uint64_t>(send.duration());
    auto const& client = send.client;
    auto put = co_await offload(send.app.runtime, [&] {
        return client.put_worklog(issue_id, worklog_id, op.started_at_ms, seconds, op.comment);
    });
    if (put.is_error() && is_not_found(put.error())) {
        auto looked = co_await send.look_after_not_found();
        if (looked.presence == Send::Presence::Unknown)
            co_return classify(send.app, *looked.error);
        co_return refused(put.error(), looked.presence == Send::Presence::Gone);
    }
    if (put.is_error())
        co_return classify_write(send.app, put.error());
    (void)cache::mark_worklog_synced(send.db, worklog_id);
    co_return send.finish();
}

asio::awaitable<OpOutcome> send_delete(Send const& send)
{
    if (is_local_id(send.op.worklog_id))
        co_return retry(std::string(WAITING_FOR_CREATE));
    auto const issue_id = send.issue_id();
    auto const worklog_id = send.worklog_id();
    auto const& client = send.client;
    auto deleted = co_await offload(send.app.runtime, [&] { return client.delete_worklog(issue_id, worklog_id); });
    if (deleted.is_error() && is_not_found(deleted.error())) {
        auto looked = co_await send.look_after_not_found();
        if (looked.presence == Send::Presence::Unknown)
            co_return classify(send.app, *looked.error);
        if (looked.presence == Send::Presence::Kept)
            co_return refused(deleted.error());
    } else if (deleted.is_error()) {
        co_return classify_write(send.app, deleted.error());
    }
    if (auto finished = cache::finish_delete(send.db, send.op.id, worklog_id); finished.is_error())
        co_return retry("could not record the delete: " + finished.error().text());
    co_return send.saved(done());
}

// A move is a create on the target issue, then a delete of the old worklog. Once the new worklog
// is recorded, the row is that delete: a crash or a lost answer from there on only deletes.
asio::awaitable<OpOutcome> send_move(Send const& send)
{
    auto const& op = send.op;
    // A move of a worklog whose create has not reached Jira would delete nothing there (the
    // local id is unknown to Jira) and leave the time booked twice: wait for the create.
    if (is_local_id(op.worklog_id))
        co_return retry(std::string(WAITING_FOR_CREATE));
    auto const target_id = text_of(op.new_issue_id);
    auto const target_key = text_of(op.new_issue_key);
    auto const local_id = text_of(op.local_worklog_id);
    auto found = co_await send.already_made_on(target_id);
    if (found.is_error())
        co_return classify(send.app, found.error());
    auto new_id = found.value();
    if (!new_id) {
        if (!send.mark_sent())
            co_return retry("could not record the send");
        auto posted = co_await send.post_on(target_id);
        if (posted.is_error())
            co_return post_failed(send.app, send.db, op, posted.error());
        new_id = posted.value();
    }
    auto recorded = send.created(cache::finish_move_create(send.db, op.id, local_id, *new_id, target_id, target_key), *new_id);
    if (recorded.kind != OpOutcome::Kind::Done)
        co_return recorded;
    (void)cache::record_recent_for_issue_id(send.db, target_id);

    auto const issue_id = send.issue_id();
    auto const worklog_id = send.worklog_id();
    auto const& client = send.client;
    auto deleted = co_await offload(send.app.runtime, [&] { return client.delete_worklog(issue_id, worklog_id); });
    // The error that leaves the old worklog's fate open: none once it is known gone or kept.
    std::optional<jira::JiraError> open;
    bool gone = deleted.has_value();
    if (deleted.is_error() && is_not_found(deleted.error())) {
        auto looked = co_await send.look_after_not_found();
        gone = looked.presence == Send::Presence::Gone;
        open = std::move(looked.error);
    } else if (deleted.is_error() && (jira::is_network_failure(deleted.error()) || jira::is_login_refused(deleted.error()))) {
        open = deleted.error();
    }
    if (gone) {
        if (auto finished = cache::finish_delete(send.db, op.id, worklog_id); finished.is_error())
            co_return retry("could not record the delete: " + finished.error().text());
        co_return send.saved(done());
    }
    if (open) {
        // Jira was out of reach, did not take the login, or could not say whether the old worklog
        // is still there: it may still book the same time. The row, now a plain delete of it, goes
        // back and is sent when Jira is back or the connection mended, rather than given up with a
        // warning.
        send.app.events.emit(events::worklog_saved, Json(send.start()));
        co_return classify(send.app, *open);
    }
    (void)cache::mark_worklog_synced(send.db, worklog_id);
    emit_warning(send.app, op, std::string(ORIGINAL_STILL_EXISTS) + text_of(op.old_issue_key));
    co_return send.finish();
}

} // namespace

asio::awaitable<OpOutcome> process_op(AppContext& app, cache::Db& db, jira::JiraClient const& client, cache::PendingOp const& op)
{
    Send const send { app, db, client, op };
    switch (op.op) {
    case cache::OpKind::Create:
        co_return co_await send_create(send);
    case cache::OpKind::Update:
        co_return co_await send_update(send);
    case cache::OpKind::Delete:
        co_return co_await send_delete(send);
    case cache::OpKind::Move:
        co_return co_await send_move(send);
    case cache::OpKind::Unknown:
        break;
    }
    // An operation this version does not know: dropped without a request.
    (void)cache::delete_pending(db, op.id);
    co_return done();
}

} // namespace kolvex::sync
