#include "telemetry/telemetry.hpp"

#include "common/version.hpp"
#include "telemetry/client.hpp"
#include "telemetry/crash.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

#ifndef KOLVEX_ERROR_DSN
#    define KOLVEX_ERROR_DSN ""
#endif

namespace kolvex::telemetry {

namespace {

std::optional<spdlog::level::level_enum> parse_level(std::string_view text)
{
    static std::pair<std::string_view, spdlog::level::level_enum> const names[] = {
        { "trace", spdlog::level::trace },
        { "debug", spdlog::level::debug },
        { "info", spdlog::level::info },
        { "warn", spdlog::level::warn },
        { "warning", spdlog::level::warn },
        { "err", spdlog::level::err },
        { "error", spdlog::level::err },
        { "critical", spdlog::level::critical },
        { "off", spdlog::level::off },
    };
    for (auto const& [name, level] : names) {
        if (text == name)
            return level;
    }
    return std::nullopt;
}

bool is_logger_name(std::string_view name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':'))
            return false;
    }
    return true;
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c >> 5) == 0x6)
            extra = 1;
        else if ((c >> 4) == 0xe)
            extra = 2;
        else if ((c >> 3) == 0x1e)
            extra = 3;
        else
            return false;
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

// Feeds the records that passed the filter to the reporter.
class ReporterSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit ReporterSink(ErrorReporter* reporter)
        : m_reporter(reporter)
    {
    }

protected:
    void sink_it_(spdlog::details::log_msg const& msg) override
    {
        if (!m_reporter)
            return;
        std::string_view logger(msg.logger_name.data(), msg.logger_name.size());
        std::string_view text(msg.payload.data(), msg.payload.size());
        if (msg.level >= spdlog::level::err && msg.level != spdlog::level::off)
            m_reporter->capture_error(logger, text);
        else if (msg.level == spdlog::level::warn || msg.level == spdlog::level::info)
            m_reporter->add_breadcrumb(msg.level, logger, text);
    }
    void flush_() override { }

private:
    ErrorReporter* m_reporter;
};

std::unique_ptr<ReportingClient>& client_slot()
{
    static std::unique_ptr<ReportingClient> client;
    return client;
}

// An exception nobody caught: sent at once (the process can still send), then the usual abort,
// which leaves no second record behind.
[[noreturn]] void on_terminate()
{
    CrashRecord record;
    record.unix_time = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    record.release = std::string(app_version);
    record.reason = "terminate called without an active exception";
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (std::exception const& e) {
            record.reason = e.what();
        } catch (...) {
            record.reason = "an exception of unknown type";
        }
    }
    if (auto& client = client_slot()) {
        client->capture_crash(record);
        client->close(std::chrono::seconds(2));
    }
    remove_crash_file();
    std::abort();
}

std::optional<std::string_view> environment(char const* name)
{
    char const* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string_view(value);
}

}

LogFilter parse_log_filter(std::optional<std::string_view> value)
{
    LogFilter filter;
    if (!value)
        return filter;
    LogFilter parsed;
    bool saw_global = false;
    std::string_view rest = *value;
    while (true) {
        auto comma = rest.find(',');
        std::string_view directive = rest.substr(0, comma);
        auto equals = directive.find('=');
        if (equals == std::string_view::npos) {
            auto level = parse_level(directive);
            if (!level || saw_global)
                return filter;
            parsed.level = *level;
            saw_global = true;
        } else {
            auto name = directive.substr(0, equals);
            auto level = parse_level(directive.substr(equals + 1));
            if (!level || !is_logger_name(name))
                return filter;
            parsed.per_logger[std::string(name)] = *level;
        }
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return parsed;
}

std::optional<std::string> reporting_address(std::optional<std::string_view> value, std::string_view built_in)
{
    if (!value || !is_valid_utf8(*value))
        return built_in.empty() ? std::nullopt : std::optional<std::string>(built_in);
    if (value->empty())
        return std::nullopt;
    return std::string(*value);
}

std::shared_ptr<spdlog::logger> make_reporting_logger(std::string name, LogFilter const& filter, ErrorReporter* reporter)
{
    auto logger = std::make_shared<spdlog::logger>(name, std::make_shared<ReporterSink>(reporter));
    auto it = filter.per_logger.find(name);
    logger->set_level(it == filter.per_logger.end() ? filter.level : it->second);
    return logger;
}

void init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        LogFilter filter = parse_log_filter(environment("SPDLOG_LEVEL"));
        auto address = reporting_address(environment("SENTRY_DSN"), KOLVEX_ERROR_DSN);
        if (address) {
            auto dsn = parse_dsn(*address);
            if (dsn.has_value()) {
                ClientOptions options;
                options.dsn = dsn.release_value();
                client_slot() = std::make_unique<ReportingClient>(std::move(options));
            } else {
                std::fprintf(stderr, "kolvex: error reporting is off: SENTRY_DSN is not a reporting address: %s\n",
                    dsn.error().c_str());
            }
        }
        if (auto& client = client_slot()) {
            auto crash_dir = default_crash_dir();
            for (auto const& record : take_crash_records(crash_dir))
                client->capture_crash(record);
            if (auto armed = install_crash_handler(crash_dir, app_version); armed.is_error())
                client->add_breadcrumb(spdlog::level::warn, "kolvex", "crash capture is off: " + armed.error());
            std::set_terminate(on_terminate);
        }
        std::atexit([] { shutdown(); });
        auto logger = make_reporting_logger("kolvex", filter, client_slot().get());
        spdlog::set_default_logger(logger);
    });
}

ErrorReporter* reporter()
{
    return client_slot().get();
}

void shutdown(std::chrono::milliseconds limit)
{
    static std::mutex once;
    std::lock_guard lock(once);
    if (auto& client = client_slot())
        client->close(limit);
    remove_crash_file();
}

}
