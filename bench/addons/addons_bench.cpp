// What the add-ons and error reporting cost on the paths that run often:
// - saving a settings store of about 1 MiB (JSON text, temporary file, fsync, rename, folder fsync),
//   on a real file in the temporary folder;
// - one log line with reporting on: the level filter, the line's formatting, secret scrubbing and
//   the breadcrumb ring (information lines), and the same for a line the filter drops.
//
//   build/bench/addons/addons_bench [--benchmark_filter=...]

#include "addons/settings_store.hpp"
#include "support/temp_env.hpp"
#include "telemetry/client.hpp"
#include "telemetry/telemetry.hpp"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace kolvex;

void SettingsStoreSaveOfOneMebibyte(benchmark::State& state)
{
    testing::TempDir folder("kolvex-bench");
    addons::SettingsStores stores({ .dir = folder.path(), .save_delay = std::chrono::hours(1) });
    // 1,024 keys of about 1 KiB each, as a store of cached rows would hold.
    std::string row(1000, 'x');
    for (int i = 0; i < 1024; ++i)
        (void)stores.set("user-data.bin", "row-" + std::to_string(i), row);
    int round = 0;
    for (auto _ : state) {
        // One change, so that the save has something to write.
        (void)stores.set("user-data.bin", "round", ++round);
        auto saved = stores.save("user-data.bin");
        if (saved.is_error())
            state.SkipWithError(saved.error().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(std::filesystem::file_size(stores.file_of("user-data.bin"))));
}
BENCHMARK(SettingsStoreSaveOfOneMebibyte)->Unit(benchmark::kMillisecond);

// The client of a real configuration, pointed at a closed port: breadcrumbs never post, so the
// figure is what the logging thread pays.
telemetry::ReportingClient& client()
{
    static telemetry::ReportingClient client([] {
        telemetry::ClientOptions options;
        options.dsn = telemetry::parse_dsn("http://key@127.0.0.1:9/1").value();
        return options;
    }());
    return client;
}

void LogLineWithReportingOn(benchmark::State& state)
{
    telemetry::LogFilter filter;
    filter.level = spdlog::level::info;
    auto logger = telemetry::make_reporting_logger("kolvex", filter, &client());
    int i = 0;
    for (auto _ : state)
        logger->info("flush: worklog {} of issue {} sent in {} ms", ++i, "ABC-123", 87);
}
BENCHMARK(LogLineWithReportingOn);

void LogLineWithASecretToScrub(benchmark::State& state)
{
    telemetry::LogFilter filter;
    filter.level = spdlog::level::info;
    auto logger = telemetry::make_reporting_logger("kolvex", filter, &client());
    for (auto _ : state)
        logger->info("GET https://example.atlassian.net/rest/api/3/myself with Authorization: Basic {}", "dXNlcjpzZWNyZXQ=");
}
BENCHMARK(LogLineWithASecretToScrub);

void LogLineBelowTheFilter(benchmark::State& state)
{
    auto logger = telemetry::make_reporting_logger("kolvex", telemetry::LogFilter {}, &client());
    int i = 0;
    for (auto _ : state)
        logger->info("flush: worklog {} of issue {} sent in {} ms", ++i, "ABC-123", 87);
}
BENCHMARK(LogLineBelowTheFilter);

}

BENCHMARK_MAIN();
