// Requests per second and latency (p50, p99, max) of the loopback server's two hot routes, with
// concurrent clients each on its own kept-alive connection:
//   GET  /timer-state                            (a timer running)
//   POST /visible-tickets with 50 known tickets  (50 store lookups; summaries as stored, then
//                                                 every summary new, so each report writes 50)
//
//   build/bench/server/server_bench [--clients N] [--seconds S]
//
// The server runs in this process on an ephemeral port over a temporary store, as in the tests.

#include "cache/issues.hpp"
#include "server/server.hpp"
#include "support/temp_env.hpp"
#include "support/test_app.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using kolvex::Json;

// The outcome of one measured route. Failed requests count in the total and in the latencies too,
// and the latency fields stay 0 when no request was made.
struct Figures {
    std::size_t requests { 0 };
    std::size_t failures { 0 };
    double seconds { 0 };
    double p50_ms { 0 };
    double p99_ms { 0 };
    double max_ms { 0 };
};

// Runs `clients` threads for `seconds`, each sending requests made by `make(client, n)` on one
// connection.
template<typename Send>
Figures measure(std::uint16_t port, int clients, double seconds, Send send)
{
    // One list per client, all created before the threads start, so each thread appends to its own
    // without a lock. Resizing the outer vector while they run would break their references.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<std::size_t> failures { 0 };
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    auto const started = Clock::now();
    // The clock starts before the threads are created, so creating them uses up part of the
    // window.
    auto const until = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_read_timeout(30, 0);
            // Clients wait here until every thread exists, so that the early ones don't run with
            // less competition.
            while (!go.load())
                std::this_thread::yield();
            auto& mine = latencies[static_cast<std::size_t>(c)];
            // The deadline is checked only before a request; one already under way finishes after
            // it.
            for (std::size_t n = 0; Clock::now() < until; ++n) {
                auto const t0 = Clock::now();
                // All threads share this one callable and call it at the same time, so it must not
                // change state of its own.
                bool ok = send(client, c, n);
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                if (!ok)
                    ++failures;
            }
        });
    }
    go = true;
    // The latency lists may be read only after every thread has ended.
    for (auto& thread : threads)
        thread.join();
    Figures figures;
    // Taken after the joins, so the rate's divisor includes the requests that ran past the
    // deadline.
    figures.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::vector<double> all;
    for (auto const& mine : latencies)
        all.insert(all.end(), mine.begin(), mine.end());
    std::sort(all.begin(), all.end());
    figures.requests = all.size();
    figures.failures = failures.load();
    if (!all.empty()) {
        // Picks a measured value from the sorted list without interpolating: with 250 samples,
        // 0.99 gives 247.5, cut to index 247, the 248th smallest. The min keeps the index inside
        // the list.
        auto at = [&](double q) { return all[std::min(all.size() - 1, static_cast<std::size_t>(q * static_cast<double>(all.size())))]; };
        figures.p50_ms = at(0.50);
        figures.p99_ms = at(0.99);
        figures.max_ms = all.back();
    }
    return figures;
}

void print(char const* name, Figures const& f)
{
    std::printf("%-44s %9.0f req/s  p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms  (%zu requests, %zu failed)\n", name,
        static_cast<double>(f.requests) / f.seconds, f.p50_ms, f.p99_ms, f.max_ms, f.requests, f.failures);
}

}

int main(int argc, char** argv)
{
    int clients = 16;
    double seconds = 3;
    // Arguments are read in pairs: an unknown name is skipped with its value, and a last name
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--clients") == 0)
            clients = std::stoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::stod(argv[i + 1]);
    }

    kolvex::testing::TempHome home;
    kolvex::testing::TestApp t;
    t.open_store();
    std::vector<kolvex::cache::IssueUpsert> issues;
    // Keys and summaries must match those built by the report lambda below, or the "as stored" run
    // would send changed summaries.
    for (int i = 1; i <= 50; ++i)
        issues.push_back({ .issue_key = "BEN-" + std::to_string(i), .issue_id = std::to_string(20000 + i), .summary = "Benchmark issue " + std::to_string(i) });
    if (kolvex::cache::upsert_issues(*t.app.db, issues).is_error()) {
        std::fprintf(stderr, "cannot fill the store\n");
        return 1;
    }
    t.app.timer.set(kolvex::timer::ActiveTimer { "BEN-1", "20001", t.clock.now(), std::nullopt });

    kolvex::server::ServerOptions options;
    // Port 0 lets the system choose a free port, which is read back from the server below.
    options.port = 0;
    auto started = kolvex::server::start_server(t.app, options);
    if (started.is_error()) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    auto server = started.release_value();
    auto const port = server->port();
    std::printf("%d clients, %.0f s per route, server threads %zu\n", clients, seconds, options.threads);

    print("GET /timer-state", measure(port, clients, seconds, [](httplib::Client& client, int, std::size_t) {
        auto answer = client.Get("/timer-state");
        // A request that got no response gives an empty result, so it is tested before the status
        // is read.
        return answer && answer->status == 200;
    }));

    auto report = [](bool fresh_summaries, int client, std::size_t n) {
        Json tickets = Json::array();
        for (int i = 1; i <= 50; ++i) {
            auto summary = "Benchmark issue " + std::to_string(i);
            // Client 3's request 7 names the fifth ticket "Benchmark issue 5 (3.7)"; the pair of
            // numbers never repeats within the run, so each report differs from what is stored.
            if (fresh_summaries)
                summary += " (" + std::to_string(client) + "." + std::to_string(n) + ")";
            tickets.push_back({ { "issueKey", "BEN-" + std::to_string(i) }, { "issueSummary", summary } });
        }
        return Json { { "tickets", tickets }, { "activeIssue", tickets[0] } }.dump();
    };
    httplib::Headers const headers { { "Origin", "chrome-extension://benchmark" } };
    print("POST /visible-tickets, 50 tickets, as stored", measure(port, clients, seconds, [&](httplib::Client& client, int c, std::size_t n) {
        auto answer = client.Post("/visible-tickets", headers, report(false, c, n), "application/json");
        return answer && answer->status == 200;
    }));
    // This run comes last because it replaces the stored summaries that the run before it relies
    // on.
    print("POST /visible-tickets, 50 tickets, renamed", measure(port, clients, seconds, [&](httplib::Client& client, int c, std::size_t n) {
        auto answer = client.Post("/visible-tickets", headers, report(true, c, n), "application/json");
        return answer && answer->status == 200;
    }));
    // Stops the server while the app and store it was started with still exist.
    server.reset();
    return 0;
}
