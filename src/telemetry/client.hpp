#pragma once
// The error-reporting client: error events, crashes and a sample of the performance transactions
// posted as envelopes to the address of the error-reporting service, from one background thread
// with a bounded queue.
//
// What an event carries: an id, the time, the level, the logger, the (scrubbed) message or crash,
// the release and environment, the last breadcrumbs and the operating system's name and version.
// Nothing about the user, the machine's name or its addresses.

#include "common/json.hpp"
#include "common/version.hpp"
#include "telemetry/dsn.hpp"
#include "telemetry/telemetry.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kolvex::telemetry {

struct CrashRecord;

struct ClientOptions {
    Dsn dsn;
    std::string release = std::string(app_version);
    std::string environment = "production";
    std::size_t max_breadcrumbs = 100;
    // The share of finished performance transactions that is sent, and the draw that decides for
    // each: a number in [0, 1), the transaction is sent when it is below the rate. None: a uniform
    // random draw.
    double traces_sample_rate = 0.1;
    std::function<double()> trace_sampler;
    // Events waiting to be sent; a new event finding the queue full is dropped.
    std::size_t queue_capacity = 30;
    std::chrono::milliseconds connect_timeout { 5000 };
    std::chrono::milliseconds request_timeout { 15000 };
};

class ReportingClient final : public ErrorReporter {
public:
    explicit ReportingClient(ClientOptions);
    // Stops at once; what is still queued is dropped.
    ~ReportingClient() override;
    ReportingClient(ReportingClient const&) = delete;
    ReportingClient& operator=(ReportingClient const&) = delete;

    void capture_error(std::string_view logger, std::string_view message) override;
    void add_breadcrumb(spdlog::level::level_enum, std::string_view logger, std::string_view message) override;
    // A fatal event for a crash (a record the previous run left, or an uncaught exception now).
    void capture_crash(CrashRecord const&);
    // A transaction event with the transaction's spans, when the sampler keeps it.
    void capture_transaction(TransactionRecord transaction) override;

    // Waits until every queued event has been sent (or refused), at most `limit`; true when
    // nothing is left.
    bool flush(std::chrono::milliseconds limit);
    // Flushes for at most `limit`, then stops the sender (a post still running is cut off).
    // Events captured afterwards are dropped. Idempotent.
    void close(std::chrono::milliseconds limit);

    // Events dropped so far: the queue was full, the service refused them, or the client closed.
    std::size_t dropped() const;

private:
    struct Crumb {
        double timestamp;
        std::string level;
        std::string category;
        std::string message;
    };
    void enqueue(Json event);
    void run();
    void post(std::string const& envelope);
    Json base_event(std::string_view level);

    ClientOptions m_options;
    std::string m_url;
    std::string m_auth;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Crumb> m_breadcrumbs;
    std::deque<std::string> m_queue; // envelopes, ready to post
    bool m_in_flight = false;
    bool m_stopping = false;
    bool m_abort = false;
    std::size_t m_dropped = 0;
    std::chrono::steady_clock::time_point m_limited_until {};
    void* m_multi; // the CURLM handle the posts run on
    std::thread m_sender;
};

// One event as an envelope: its header line, the item header and the event itself. The item's type
// is the event's "type" ("transaction"), else "event".
std::string make_envelope(Json const& event);

// The wait the service asked for in a 429 or rate-limit answer: the X-Sentry-Rate-Limits header
// (its longest wait that covers error events), else Retry-After in seconds, else 60 s for a 429.
std::optional<std::chrono::seconds> requested_wait(long status, std::optional<std::string_view> retry_after,
    std::optional<std::string_view> rate_limits);

}
