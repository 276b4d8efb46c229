#pragma once
// The loopback HTTP server of the companion browser extension and of the browser sign-in relay.
//
// Routes (JSON answers compact, keys in ascending order):
//   GET  /status           {"running"}
//   GET  /jira-host        {"baseUrl"} (null without settings)
//   GET  /timer-state      {"isRunning","issueId","issueKey","startedAt"}
//   POST /visible-tickets  the tickets the browser shows        (extension origin; bare 200)
//   POST /active-ticket    the one ticket in front              (extension origin; bare 200)
//   POST /start-timer      {"issueKey"}                         (extension origin; 200/400/404/500)
//   POST /stop-timer       any body                             (extension origin; 200/500)
//   GET  /auth/callback    the sign-in relay's landing page     (HTML)
//   POST /auth/token       the relay page's forward             (relay page origin; JSON)
//   GET  /auth/pending     a pending code result                (extension origin; JSON)
// GET routes answer HEAD too. Before any route: 421 unless Host is 127.0.0.1:<port> or
// localhost:<port>; 404 for other paths; 405 (with Allow) for other methods; then the body (at
// most 2 MiB, 413) and for JSON routes its type (415), syntax (400) and shape (422). OPTIONS is
// answered for the extension's origins and the Jira site's origin (200), else 403. CORS headers
// name only those origins, never "*" (server/policy.hpp).
//
// Threads: the server accepts on a thread of its own and serves on a bounded pool, one connection
// per thread at a time; requests time out after 10 s of silence either way. Handlers take the shared state's leaf locks only briefly,
// use the store, call Jira only in /start-timer for an unknown issue, and start their background
// work (issue fetches, the relay's repeats) on the application's runtime.

#include "common/names.hpp"
#include "common/result.hpp"
#include "state/app_context.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kolvex::server {

struct ServerOptions {
    // 0: any free port (tests); the product binds the program's loopback port.
    std::uint16_t port { names::loopback_port };
    // Exact extension origins; no value: the "extension_origins" store setting decides (unset:
    // any extension of the known schemes).
    std::optional<std::vector<std::string>> extension_allow_list;
    // Threads serving connections; each serves one connection at a time (kept alive for up to 2 s
    // of silence), more connections wait for a free thread.
    std::size_t threads { 16 };
    // Longest silence while a request is read or an answer written.
    std::chrono::seconds io_timeout { 10 };
    // Background issue fetches: parallel, waiting, pause after a failure.
    std::size_t max_parallel_fetches { 4 };
    std::size_t max_waiting_fetches { 100 };
    std::int64_t fetch_failure_pause_ms { 60'000 };
};

// A running server. Destroying it (or stop()) stops accepting, lets the requests under way end and
// joins the server's threads. Must be destroyed before the AppContext it serves, and before the
// runtime shuts down.
class RunningServer {
public:
    virtual ~RunningServer() = default;
    // The port bound (the chosen one when the options said 0).
    virtual std::uint16_t port() const = 0;
    virtual void stop() = 0;
};

// Binds 127.0.0.1:<port> and starts serving; returns once the socket listens. The relay's port in
// the shared state (AppContext::sign_in_relay) is set to the bound port, so that open_url arms the
// relay for its callback address.
// Fails, with nothing left running, with "failed to bind port <port>: " and the system's reason
// (for example another program holds the port); the application goes on without the server.
// Called once by the setup hook, on any thread.
Result<std::unique_ptr<RunningServer>, std::string> start_server(AppContext& app, ServerOptions options = {});

// The server as a task for the life of the program, the setup hook's first step (spawned with
// Runtime::spawn_loop, never waited for): starts the server and holds it until the runtime shuts
// down, which ends the task and stops the server before the shared state goes. A bind failure
// ends only this task: its text goes to standard error and to the shell's error report.
asio::awaitable<void> run_server(AppContext& app, ServerOptions options = {});

} // namespace kolvex::server
