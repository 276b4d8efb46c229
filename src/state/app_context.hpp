#pragma once
// AppContext: the one object every command, the sync engine, the tray and the loopback server get
// by reference. It holds the store handle, each piece of shared state behind its own leaf lock, and
// the runtime, the event sink, the shell, the clock and the timings.
//
// Locking: every Guarded member's lock is a leaf; nothing is done under it but reading or replacing
// fields (and, for connectivity, enqueueing the change's event). `timer_ops` serialises the timer's
// changes and may be held across store operations, never across a network request; order:
// timer_ops -> timer -> (released) -> store. The store lock is never held while another is taken.
// No lock is held across a co_await.

#include "runtime/runtime.hpp"
#include "runtime/timings.hpp"
#include "state/event_sink.hpp"
#include "state/guarded.hpp"
#include "state/shared_state.hpp"
#include "state/shell_port.hpp"
#include "timer/clock.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kolvex {

namespace cache {
class Db;
}
namespace jira {
class SecretStore;
}

struct AppContext {
    AppContext(Runtime& runtime, EventSink& events, ShellPort& shell, timer::Clock clock = {}, Timings timings = {})
        : runtime(runtime)
        , events(events)
        , shell(shell)
        , clock(std::move(clock))
        , timings(timings)
    {
    }
    AppContext(AppContext const&) = delete;
    AppContext& operator=(AppContext const&) = delete;

    Runtime& runtime;
    EventSink& events;
    ShellPort& shell;
    timer::Clock clock;
    Timings timings;

    // The store handle; null until the store is open (operations that need it then do nothing).
    std::shared_ptr<cache::Db> db;
    // Where the Jira API token lives (the desktop keyring; in memory in tests and the test host).
    std::shared_ptr<jira::SecretStore> secrets;

    Guarded<TimerState> timer;
    Guarded<Connectivity> connectivity;
    Guarded<SyncStatus> sync_status;
    Guarded<AccountId> account_id;
    Guarded<std::uint8_t> widget_format;
    Guarded<VisibleTicketList> visible_tickets;
    Guarded<PendingSignIn> pending_sign_in;
    Guarded<SignInRelay> sign_in_relay;
    Guarded<RangeSyncMap> range_sync;
    std::atomic<bool> was_minimized { false };

    // True while an outbox flush runs: at most one at a time in the process.
    std::atomic<bool> flushing { false };
    // Serialises reading the queue counts with emitting them, so that the pages never see an older
    // count last. Held across one short store read (order: this, then the store lock).
    std::mutex pending_count_emit;
    // Serialises every change of the running timer (start, stop, switch, edits).
    std::mutex timer_ops;
    // The start of the last stopped run whose account running-timer row the main page has settled
    // ("timer_mirror_settled"); the exit waits for it a while after stopping the timer.
    std::atomic<std::int64_t> mirror_settled_start { INT64_MIN };
};

} // namespace kolvex
