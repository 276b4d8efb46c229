#pragma once
// The values the application shares between the pages' commands, the sync engine, the tray and
// the loopback server. Each lives in AppContext behind its own leaf lock (Guarded<T>).

#include "common/json.hpp"
#include "common/names.hpp"
#include "timer/timer.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kolvex {

// The running timer; no value while none runs.
using TimerState = std::optional<timer::ActiveTimer>;

// The belief that Jira is reachable. Starts online; `since` is the time of the last change in ms
// (0 until the first change).
struct Connectivity {
    bool online { true };
    std::int64_t since { 0 };
};

// State of the bulk issue refresh.
struct SyncStatus {
    bool is_syncing { false };
    std::optional<std::int64_t> last_synced_at; // ms of the end of the last successful refresh
    std::uint32_t cached_count { 0 };
    std::optional<std::string> error;
    // Refreshes running now. Not part of the wire form: `is_syncing` follows it, so that with two
    // refreshes side by side the status stays "syncing" until the last one ends. A reset of the
    // status (forgetting the connection) should keep it.
    std::uint32_t running_refreshes { 0 };
};

// One ticket the browser extension reported as visible.
struct VisibleTicket {
    std::string issue_key;
    std::string issue_id;
    std::string summary;
};

// What the browser extension last reported: tickets in its order, the active key and the time of
// the report in ms (0 until the first).
struct VisibleTicketList {
    std::vector<VisibleTicket> tickets;
    std::optional<std::string> active_key;
    std::int64_t updated_at { 0 };
};

// The revalidation record of one date range of the time log, keyed by "<start>..<end>".
struct RangeSyncEntry {
    // The range's issue list as last stored, in the pages' issue form; none before the first.
    // Shared, never changed in place: a read takes it without copying a hundred issues.
    std::shared_ptr<Json::array_t const> issues;
    std::int64_t last_sync { 0 };
    bool syncing { false };
};
using RangeSyncMap = std::unordered_map<std::string, RangeSyncEntry>;

// The current Jira account id, when known.
using AccountId = std::optional<std::string>;

// The latest sign-in result relayed from the browser, until a page takes it.
using PendingSignIn = std::optional<Json>;

// Whether the sign-in relay of the loopback server takes a result. It is armed only while a
// browser sign-in that the application itself opened is pending, so that no web page can sign the
// application in (or raise its window) at will. `port` is where the relay listens: its callback
// address is "http://127.0.0.1:<port>/auth/callback".
struct SignInRelay {
    std::uint16_t port { names::loopback_port };
    std::optional<std::int64_t> armed_until; // ms; no value while disarmed
};

} // namespace kolvex
