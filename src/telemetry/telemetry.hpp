#pragma once
// Logging and error reporting of the native side. Records that pass the level filter go to the
// error-reporting client and nowhere else: errors as error events, warnings and information as
// breadcrumbs, debug and trace not at all; spans of information and above (telemetry/tracing.hpp)
// as performance spans. Nothing is printed and no log file is written.

#include <spdlog/common.h>
#include <spdlog/logger.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex::telemetry {

// The level filter read from SPDLOG_LEVEL: "info", or "kolvex=debug,store=warn", or a mix. One
// invalid directive makes the whole value ignored, so a typo never silently half-applies.
struct LogFilter {
    spdlog::level::level_enum level = spdlog::level::warn;
    std::map<std::string, spdlog::level::level_enum, std::less<>> per_logger;
    bool operator==(LogFilter const&) const = default;
};
LogFilter parse_log_filter(std::optional<std::string_view> value);

// Where error reports go, from SENTRY_DSN: unset, or not valid UTF-8, keeps the built-in address
// (a build setting); the empty text turns reporting off (none); any other text is used as it is.
std::optional<std::string> reporting_address(std::optional<std::string_view> value, std::string_view built_in);

struct TransactionRecord; // telemetry/tracing.hpp

// The error-reporting client as the logging pipeline and the performance spans feed it.
class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    virtual void capture_error(std::string_view logger, std::string_view message) = 0;
    virtual void add_breadcrumb(spdlog::level::level_enum, std::string_view logger, std::string_view message) = 0;
    // A finished performance transaction with its spans (telemetry/tracing.hpp).
    virtual void capture_transaction(TransactionRecord transaction) = 0;
};

// A logger named `name` whose records pass `filter` and go to `reporter` (errors as events,
// warnings and information as breadcrumbs; nothing else, and nothing printed). init() installs
// one as the process-wide default; benchmarks and tests make their own.
std::shared_ptr<spdlog::logger> make_reporting_logger(std::string name, LogFilter const& filter, ErrorReporter* reporter);

// Starts the log filter and the error-reporting client from the environment (SPDLOG_LEVEL,
// SENTRY_DSN), sends the crash records earlier runs left, and arms the crash capture. Runs its body
// at most once per process; the client then stays alive until the process ends. When the address
// is empty no client starts and records that pass the filter are dropped; an address that is not
// a valid http(s) reporting address also starts none, and says so in one line on standard error.
void init();

// The client init() started, or nullptr when reporting is off or init() has not run.
ErrorReporter* reporter();

// Every orderly end of the process: sends what is queued for at most `limit`, then stops the
// client, and removes this run's (empty) crash record. Also runs at exit. Idempotent.
void shutdown(std::chrono::milliseconds limit = std::chrono::seconds(2));

}
