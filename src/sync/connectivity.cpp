#include "sync/connectivity.hpp"

#include "jira/config.hpp"
#include "jira/records.hpp"
#include "jira/worklog_records.hpp"
#include "runtime/runtime.hpp"
#include "state/events.hpp"
#include "sync/flush.hpp"
#include "sync/jira_access.hpp"

#include <cstdio>
#include <exception>

namespace kolvex::sync {

Json connectivity_dto(Connectivity const& state)
{
    return Json { { "online", state.online }, { "since", state.since } };
}

Json pending_count_dto(cache::PendingSummary const& summary)
{
    return Json { { "count", summary.pending }, { "failed", summary.failed }, { "otherSites", summary.other_sites } };
}

Connectivity get_connectivity(Guarded<Connectivity> const& state)
{
    return state.get();
}

bool is_online(AppContext& app)
{
    return app.connectivity.get().online;
}

void set_online(AppContext& app, bool online)
{
    bool changed = app.connectivity.with([&](Connectivity& state) {
        if (state.online == online)
            return false;
        state.online = online;
        state.since = app.clock.now_ms();
        // Under the lock: the sink only enqueues, and two racing changes must not reach the pages
        // in the reverse order (the pages would stay offline while the native side is online).
        app.events.emit(events::connectivity_changed, connectivity_dto(state));
        return true;
    });
    if (changed && online)
        trigger_flush(app);
}

void emit_pending_count(AppContext& app)
{
    if (!app.db)
        return;
    std::lock_guard order(app.pending_count_emit);
    auto summary = cache::pending_summary(*app.db, jira::stored_site_identity());
    if (summary.is_error())
        return;
    app.events.emit(events::pending_writes_changed, pending_count_dto(summary.value()));
}

Json get_pending_writes_summary(cache::Db* db)
{
    if (!db)
        return pending_count_dto({});
    auto summary = cache::pending_summary(*db, jira::stored_site_identity());
    return pending_count_dto(summary.is_error() ? cache::PendingSummary {} : summary.value());
}

void emit_reconciled(AppContext& app, std::string_view local_id, std::string_view jira_id)
{
    app.events.emit(events::worklog_reconciled, Json { { "tempId", local_id }, { "realId", jira_id } });
}

void emit_warning(AppContext& app, cache::PendingOp const& op, std::string_view message)
{
    auto present = [](std::optional<std::string> const& text) { return text && !text->empty(); };
    Json key = present(op.issue_key) ? Json(*op.issue_key) : present(op.old_issue_key) ? Json(*op.old_issue_key)
                                                                                       : Json();
    app.events.emit(events::sync_warning, Json { { "message", message }, { "issueKey", std::move(key) } });
}

asio::awaitable<void> probe_once(AppContext& app)
{
    if (is_online(app)) {
        if (!app.db)
            co_return;
        auto summary = cache::pending_summary(*app.db, jira::stored_site_identity());
        if (summary.has_value() && summary.value().pending > 0)
            trigger_flush(app);
        co_return;
    }
    auto loaded = co_await offload(app.runtime, [&app] { return load_jira_client(app); });
    if (loaded.is_error())
        co_return; // no usable settings: stay offline, try again next period
    auto const client = loaded.release_value();
    auto answer = co_await offload(app.runtime, [&client] { return client.get_myself(); });
    // Any answer counts, a refusal such as 401 included; only a site out of reach keeps us offline.
    if (answer.has_value() || !jira::is_network_failure(answer.error()))
        set_online(app, true);
}

namespace {

asio::awaitable<void> probe_loop(AppContext& app)
{
    for (;;) {
        try {
            co_await probe_once(app);
        } catch (std::exception const& e) {
            // One failed cycle must not end the loop for the rest of the session.
            std::fprintf(stderr, "connectivity probe failed: %s\n", e.what());
        }
        co_await sleep_for(app.timings.probe_period);
    }
}

}

void spawn_probe_loop(AppContext& app)
{
    app.runtime.spawn_loop(probe_loop(app));
}

} // namespace kolvex::sync
