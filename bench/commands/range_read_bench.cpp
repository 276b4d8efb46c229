// "get_worklog_range" over a month holding 5,000 worklogs (100 issues, 50 each), answered from the
// store, end to end: the dispatcher call, the command on the runtime, the store read and the
// answer's text, written straight from the rows.
//
//   build/bench/commands/range_read_bench [--benchmark_filter=...]
//
// offline          the store's answer while offline (no settings are read);
// online_coverage  online, the range covered in the store but no list in memory (after a restart):
//                  the settings are read, the claim is throttled, the store builds the answer;
// online_list      online with the range's issue list in memory: the rows are filtered by it.
// Each of them twice: the dispatcher's answer alone, and "+text" with the reply's text as the shell
// sends it to the page ({"ok":true,"value":...}). The parts: store_rows (the store read of the
// month, rows handed over as they are read), store_rows_copied (the same read copied into a list,
// as other readers take it), issue_lookups (the cached records of the 100 issues), answer_written
// (the store read and the answer's text, without the dispatcher).
// Counters: entries and issues of the answer, answer_kib its JSON text.

#include "host/dispatcher.hpp"
#include "cache/issues.hpp"
#include "cache/worklogs.hpp"
#include "commands/issue_dto.hpp"
#include "commands/range_sync.hpp"
#include "commands/worklog_issues.hpp"
#include "commands/worklog_reads.hpp"
#include "support/jira_site.hpp"
#include "support/temp_env.hpp"
#include "support/test_app.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using kolvex::Json;
namespace cache = kolvex::cache;
namespace commands = kolvex::commands;
namespace testing = kolvex::testing;

constexpr char const* START_DATE = "2023-11-01";
constexpr char const* END_DATE = "2023-11-30";
constexpr std::int64_t START_MS = 1'698'796'800'000;
constexpr std::int64_t END_MS = 1'701'388'799'999;
constexpr int ISSUES = 100;
constexpr int PER_ISSUE = 50;

struct Setup {
    Setup()
    {
        app.open_store();
        auto& db = *app.app.db;
        std::vector<commands::IssueDto> listed;
        for (int i = 0; i < ISSUES; ++i) {
            auto key = "BEN-" + std::to_string(i);
            auto id = std::to_string(50'000 + i);
            (void)cache::upsert_issue(db, { .issue_key = key, .issue_id = id, .summary = "Benchmark issue " + std::to_string(i) + " with a title of usual length", .status_category = "indeterminate", .issue_type = "Story", .time_spent = 3600 });
            std::vector<cache::WorklogUpsert> rows;
            for (int j = 0; j < PER_ISSUE; ++j) {
                auto n = i * PER_ISSUE + j;
                rows.push_back({ .worklog_id = std::to_string(1'000'000 + n), .issue_id = id, .issue_key = key, .author_account_id = "acc-me", .comment = n % 3 ? std::optional<std::string>("Reviewed the change") : std::nullopt, .started_at_ms = START_MS + static_cast<std::int64_t>(n) * 500'000, .duration_sec = 1800 });
            }
            (void)cache::replace_synced_worklogs_for_issue(db, id, rows, cache::Prune::No);
            listed.push_back(commands::issue_dto_or_min(db, id, key));
        }
        (void)cache::mark_range_covered(db, START_DATE, END_DATE);
        list = commands::to_json(listed).get<Json::array_t>();
        testing::connect_app(app.app, site.base_url());
        // A revalidation just ended: reads within the pause start none.
        auto const key = commands::range_key(START_DATE, END_DATE);
        if (commands::try_begin_range_sync(app.app, key, commands::Claim::AfterPause))
            commands::finish_range_sync(app.app, key);
    }

    testing::TempHome home;
    testing::JiraSite site;
    testing::TestApp app;
    kolvex::host::Dispatcher dispatcher { app.app };
    Json::array_t list;
};

Setup& setup()
{
    static Setup* instance = [] {
        // The command writes one diagnostic line per read; keep them out of the report.
        (void)std::freopen("/dev/null", "w", stderr);
        return new Setup();
    }();
    return *instance;
}

Json const& args()
{
    static Json const value { { "startDate", START_DATE }, { "endDate", END_DATE }, { "startMs", START_MS },
        { "endMs", END_MS }, { "forceFresh", false } };
    return value;
}

// The reply's text as the shell makes it (platform::reply_envelope): the answer's text taken over,
// the envelope written around it.
std::string reply_text(kolvex::WireValue&& value)
{
    std::string text = std::move(value).release_text();
    text.insert(0, "{\"ok\":true,\"value\":");
    text += '}';
    return text;
}

void run(benchmark::State& state, bool online, bool with_list, bool with_text)
{
    auto& s = setup();
    s.app.app.connectivity.set({ online, 0 });
    auto const key = commands::range_key(START_DATE, END_DATE);
    commands::store_range_issues(s.app.app, key, with_list ? s.list : Json::array_t {});
    for (auto _ : state) {
        auto answer = s.dispatcher.answer("get_worklog_range", args());
        if (answer.is_error()) {
            state.SkipWithError(answer.error().c_str());
            break;
        }
        if (with_text) {
            auto text = reply_text(std::move(answer.value()));
            benchmark::DoNotOptimize(text.data());
        }
        benchmark::DoNotOptimize(answer);
    }
    auto answer = s.dispatcher.call("get_worklog_range", args());
    if (answer.is_error())
        return;
    if (s.site.server.request_count() != 0)
        state.SkipWithError("the read reached Jira");
    state.counters["entries"] = static_cast<double>(answer.value()["entries"].size());
    state.counters["issues"] = static_cast<double>(answer.value()["issues"].size());
    state.counters["answer_kib"] = static_cast<double>(answer.value().dump().size()) / 1024.0;
}

void offline(benchmark::State& state) { run(state, false, false, false); }
void online_coverage(benchmark::State& state) { run(state, true, false, false); }
void online_list(benchmark::State& state) { run(state, true, true, false); }
void offline_text(benchmark::State& state) { run(state, false, false, true); }
void online_coverage_text(benchmark::State& state) { run(state, true, false, true); }
void online_list_text(benchmark::State& state) { run(state, true, true, true); }

void store_rows(benchmark::State& state)
{
    auto& s = setup();
    for (auto _ : state) {
        std::size_t rows = 0;
        auto read = cache::for_each_worklog_in_range(*s.app.app.db, START_MS, END_MS, [&rows](cache::WorklogView const&) { ++rows; });
        benchmark::DoNotOptimize(read);
        benchmark::DoNotOptimize(rows);
    }
}

void store_rows_copied(benchmark::State& state)
{
    auto& s = setup();
    for (auto _ : state) {
        auto rows = cache::get_worklogs_in_range(*s.app.app.db, START_MS, END_MS);
        benchmark::DoNotOptimize(rows);
    }
}

void issue_lookups(benchmark::State& state)
{
    auto& s = setup();
    std::vector<cache::WorklogIssue> pairs;
    for (int i = 0; i < ISSUES; ++i)
        pairs.push_back({ std::to_string(50'000 + i), "BEN-" + std::to_string(i) });
    for (auto _ : state) {
        auto issues = commands::issue_dtos_or_min(*s.app.app.db, pairs);
        benchmark::DoNotOptimize(issues);
    }
}

void answer_written(benchmark::State& state)
{
    auto& s = setup();
    for (auto _ : state) {
        auto answer = commands::serve_cached_range(*s.app.app.db, START_DATE, END_DATE, START_MS, END_MS);
        auto text = std::move(answer).finish();
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK(offline)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(online_coverage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(online_list)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(offline_text)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(online_coverage_text)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(online_list_text)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(store_rows)->Unit(benchmark::kMillisecond);
BENCHMARK(store_rows_copied)->Unit(benchmark::kMillisecond);
BENCHMARK(issue_lookups)->Unit(benchmark::kMillisecond);
BENCHMARK(answer_written)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
