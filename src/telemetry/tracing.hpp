#pragma once
// Performance traces: a piece of work is timed as a transaction (its root span) with the spans of
// its steps under it. A span is recorded only when its level passes the level filter, as a log
// record would, and is information or above (debug and trace spans never are), and only while an
// error-reporting client runs; the finished transaction goes to the client, which sends a share of
// them (ClientOptions::traces_sample_rate) as performance transactions.
//
// Spans may finish on any thread; a child that finishes after its transaction is not sent.

#include "telemetry/telemetry.hpp"

#include <spdlog/common.h>
#include <spdlog/logger.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::telemetry {

// One finished span. Times are Unix seconds.
struct SpanRecord {
    std::string span_id; // 16 hex digits
    std::optional<std::string> parent_span_id;
    std::string op;
    std::string description;
    double start { 0 };
    double end { 0 };
    std::string status { "ok" };
};

// A finished transaction: its name, its trace, its own span and the spans finished under it.
struct TransactionRecord {
    std::string name;
    std::string trace_id; // 32 hex digits
    SpanRecord root;
    std::vector<SpanRecord> spans;
};

class Span {
public:
    // Records nothing (what start_transaction gives when the span is not recorded).
    Span() = default;
    Span(Span&&) noexcept = default;
    Span& operator=(Span&& other) noexcept;
    Span(Span const&) = delete;
    Span& operator=(Span const&) = delete;
    // Finishes the span.
    ~Span();

    // A step of this span's transaction, under this span; records nothing when this span does not,
    // or when `level` does not pass the filter the transaction was started with.
    Span child(std::string op, std::string description, spdlog::level::level_enum level = spdlog::level::info) const;
    // The outcome, "ok" unless set ("internal_error", "unavailable", ...).
    void set_status(std::string_view status);
    // Ends the span now (later calls and the destructor do nothing). Ending the transaction's own
    // span hands the transaction to the client.
    void finish();
    bool recorded() const { return m_trace != nullptr; }

private:
    struct Trace;
    friend Span start_transaction(ErrorReporter*, spdlog::logger const&, std::string, std::string,
        spdlog::level::level_enum);
    Span(std::shared_ptr<Trace> trace, SpanRecord record);

    std::shared_ptr<Trace> m_trace;
    SpanRecord m_record;
};

// A transaction for `reporter`, recorded when `filter` lets a record of `level` through (and the
// level is information or above). `name` names the work ("get_worklog_range"), `op` its kind
// ("command").
Span start_transaction(ErrorReporter* reporter, spdlog::logger const& filter, std::string name, std::string op,
    spdlog::level::level_enum level = spdlog::level::info);
// The same for the process: the client init() started and the process-wide level filter.
Span start_transaction(std::string name, std::string op, spdlog::level::level_enum level = spdlog::level::info);

}
