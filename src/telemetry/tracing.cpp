#include "telemetry/tracing.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>

namespace kolvex::telemetry {

namespace {

double unix_seconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string random_hex(int words)
{
    static thread_local std::mt19937_64 random { std::random_device {}() };
    std::string text;
    for (int i = 0; i < words; ++i) {
        char word[17];
        std::snprintf(word, sizeof word, "%016llx", static_cast<unsigned long long>(random()));
        text += word;
    }
    return text;
}

bool traced(spdlog::level::level_enum level, spdlog::level::level_enum threshold)
{
    return level >= spdlog::level::info && level != spdlog::level::off && level >= threshold;
}

}

struct Span::Trace {
    ErrorReporter* reporter;
    spdlog::level::level_enum threshold;
    std::mutex mutex;
    TransactionRecord record; // the root and the children finished so far
    bool sent { false };
};

Span::Span(std::shared_ptr<Trace> trace, SpanRecord record)
    : m_trace(std::move(trace))
    , m_record(std::move(record))
{
}

Span& Span::operator=(Span&& other) noexcept
{
    if (this != &other) {
        finish();
        m_trace = std::move(other.m_trace);
        m_record = std::move(other.m_record);
    }
    return *this;
}

Span::~Span()
{
    finish();
}

Span Span::child(std::string op, std::string description, spdlog::level::level_enum level) const
{
    if (!m_trace || !traced(level, m_trace->threshold))
        return {};
    SpanRecord record;
    record.span_id = random_hex(1);
    record.parent_span_id = m_record.span_id;
    record.op = std::move(op);
    record.description = std::move(description);
    record.start = unix_seconds();
    return Span(m_trace, std::move(record));
}

void Span::set_status(std::string_view status)
{
    m_record.status = std::string(status);
}

void Span::finish()
{
    auto trace = std::move(m_trace);
    if (!trace)
        return;
    m_record.end = unix_seconds();
    std::optional<TransactionRecord> done;
    {
        std::lock_guard lock(trace->mutex);
        if (trace->sent)
            return; // its transaction went without it
        if (m_record.parent_span_id) {
            trace->record.spans.push_back(std::move(m_record));
            return;
        }
        trace->record.root = std::move(m_record);
        trace->sent = true;
        done = std::move(trace->record);
    }
    trace->reporter->capture_transaction(std::move(*done));
}

Span start_transaction(ErrorReporter* reporter, spdlog::logger const& filter, std::string name, std::string op,
    spdlog::level::level_enum level)
{
    if (!reporter || !traced(level, filter.level()))
        return {};
    auto trace = std::make_shared<Span::Trace>();
    trace->reporter = reporter;
    trace->threshold = filter.level();
    trace->record.name = name;
    trace->record.trace_id = random_hex(2);
    SpanRecord root;
    root.span_id = random_hex(1);
    root.op = std::move(op);
    root.description = std::move(name);
    root.start = unix_seconds();
    return Span(std::move(trace), std::move(root));
}

Span start_transaction(std::string name, std::string op, spdlog::level::level_enum level)
{
    auto const* logger = spdlog::default_logger_raw();
    if (!logger)
        return {};
    return start_transaction(reporter(), *logger, std::move(name), std::move(op), level);
}

}
