// The worklog cache and the offline write queue under load, on a real file (the journal and its
// syncs are part of the cost, as in the product):
//   - 10,000 creates, each its own transaction;
//   - 10,000 edits folded into those queued creates;
//   - reading one month of 5,000 worklogs, alone in the store or among a year of 60,000;
//   - merging a fetch of 1,000 worklogs of one issue with its prune.
//
//   build/bench/queue/queue_bench [--benchmark_filter=...]

#include "cache/db.hpp"
#include "cache/queue.hpp"
#include "cache/worklogs.hpp"
#include "support/bench_store.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kolvex::cache;

constexpr std::int64_t DAY_MS = 24LL * 3600 * 1000;
constexpr std::int64_t YEAR_START_MS = 1'704'067'200'000; // 2024-01-01T00:00:00Z

using kolvex::bench::BenchStore;

// The temporary folder of each run's store.
constexpr std::string_view STORE_PREFIX = "kolvex-queue-bench";

template<typename Result>
void must(Result const& result, benchmark::State& state)
{
    if (result.is_error())
        state.SkipWithError(result.error().message.c_str());
}

void BM_EnqueueCreate(benchmark::State& state)
{
    BenchStore store { STORE_PREFIX };
    std::int64_t n = 0;
    for (auto _ : state) {
        auto id = enqueue_create(*store.db, "me", "10001", "KV-1", YEAR_START_MS + n * 60'000, 1800,
            std::string("working on the thing"));
        must(id, state);
        benchmark::DoNotOptimize(id);
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnqueueCreate)->Iterations(10'000)->Unit(benchmark::kMicrosecond);

void BM_FoldUpdate(benchmark::State& state)
{
    BenchStore store { STORE_PREFIX };
    std::vector<std::string> ids;
    for (int i = 0; i < 10'000; ++i) {
        auto id = enqueue_create(*store.db, "me", "10001", "KV-1", YEAR_START_MS + i * 60'000LL, 1800, std::nullopt);
        must(id, state);
        ids.push_back(id.value_or(""));
    }
    std::size_t n = 0;
    for (auto _ : state) {
        auto const& id = ids[n % ids.size()];
        must(enqueue_update(*store.db, "10001", id, std::nullopt, 2400, std::string("edited")), state);
        ++n;
    }
    // Every edit folded: the queue still holds one row per worklog.
    auto summary = pending_summary(*store.db);
    if (!summary || summary->pending != 10'000)
        state.SkipWithError("edits did not fold");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FoldUpdate)->Iterations(10'000)->Unit(benchmark::kMicrosecond);

// One month of 5,000 worklogs, in a store that holds that month only (range(0) = 5,000) or a year of
// 60,000 worklogs around it (range(0) = 60,000). The worklogs arrive as fetches do, issue by issue,
// so one month's rows lie scattered over the whole table.
void BM_MonthRangeRead(benchmark::State& state)
{
    BenchStore store { STORE_PREFIX };
    auto const total = state.range(0);
    auto const months = total / 5'000;
    std::mt19937 random(7);
    std::vector<std::vector<WorklogUpsert>> per_issue(12);
    for (std::int64_t i = 0; i < total; ++i) {
        auto month = months == 1 ? 5 : i / 5'000;
        auto start = YEAR_START_MS + month * 30 * DAY_MS + std::int64_t(random() % (30 * DAY_MS));
        auto issue = i % 12;
        per_issue[issue].push_back({ std::to_string(100'000 + i), std::to_string(10'000 + issue),
            "KV-" + std::to_string(issue), "me", std::string("comment of worklog ") + std::to_string(i), start,
            900 + std::int64_t(random() % 7200) });
    }
    for (std::size_t issue = 0; issue < per_issue.size(); ++issue)
        must(replace_synced_worklogs_for_issue(*store.db, std::to_string(10'000 + issue), per_issue[issue], Prune::No),
            state);

    auto month_start = YEAR_START_MS + 5 * 30 * DAY_MS;
    auto month_end = month_start + 30 * DAY_MS - 1;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto month = get_worklogs_in_range(*store.db, month_start, month_end);
        must(month, state);
        rows = month ? month->size() : 0;
        benchmark::DoNotOptimize(month);
    }
    if (rows != 5'000)
        state.SkipWithError("the month should hold 5,000 worklogs");
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_MonthRangeRead)->Arg(5'000)->Arg(60'000)->Unit(benchmark::kMillisecond);

void BM_ReplaceSyncedWithPrune(benchmark::State& state)
{
    BenchStore store { STORE_PREFIX };
    std::vector<WorklogUpsert> fetched;
    for (int i = 0; i < state.range(0); ++i)
        fetched.push_back({ std::to_string(500'000 + i), "10001", "KV-1", "me", std::string("fetched"),
            YEAR_START_MS + i * 60'000LL, 1800 });
    for (auto _ : state)
        must(replace_synced_worklogs_for_issue(*store.db, "10001", fetched, Prune::Yes), state);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReplaceSyncedWithPrune)->Arg(1'000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
