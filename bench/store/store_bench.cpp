// The issue cache under a realistic load: a bulk store of 10,000 issues and searches over them,
// on a real file (the journal and its syncs are part of the cost).
//
//   build/bench/store/store_bench [--benchmark_filter=...]

#include "cache/db.hpp"
#include "cache/issues.hpp"
#include "support/bench_store.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kolvex::cache;

using kolvex::bench::BenchStore;

// The temporary folder of each run's store.
constexpr std::string_view STORE_PREFIX = "kolvex-bench";

// The rows are the same from run to run: the random source has a fixed seed and everything else
// follows from the index. Keys run from KV-1 to KV-<count> without repeats, so one batch never
// replaces a row of its own, which the benchmark on an empty table depends on.
std::vector<IssueUpsert> make_issues(int count)
{
    static char const* const words[] = { "fix", "login", "page", "add", "export", "report", "timeline", "calendar",
        "crash", "when", "offline", "sync", "worklog", "tray", "icon", "settings", "refactor", "cache", "search",
        "slow", "draft", "goal", "holiday", "theme", "update", "popover", "browser", "extension", "jira", "queue" };
    // The engine's sequence is fixed by the C++ standard, but the distributions' results are not,
    // so another standard library may give other summaries for the same seed.
    std::mt19937 random(42);
    // Both bounds are inclusive, hence the size minus one; the full size would index past the last
    // word.
    std::uniform_int_distribution<int> word(0, std::size(words) - 1);
    std::uniform_int_distribution<int> length(3, 9);
    std::vector<IssueUpsert> issues;
    issues.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::string summary;
        // The length is drawn once, when the loop starts: three to nine words, and a word may
        // occur twice.
        for (int n = length(random); n > 0; --n) {
            if (!summary.empty())
                summary += ' ';
            summary += words[word(random)];
        }
        // For i = 4 this gives KV-5 with id 10004, "indeterminate" (4 % 3 is 1), priority 4, ada
        // as assignee (4 % 4 is 0), a time of 240 and epic KV-E4. With 10,000 issues each of the
        // 50 epics has 200 issues, and ada has 2,500.
        issues.push_back(IssueUpsert {
            .issue_key = "KV-" + std::to_string(i + 1),
            .issue_id = std::to_string(10000 + i),
            .summary = std::move(summary),
            .status_category = i % 3 == 0 ? "done" : (i % 3 == 1 ? "indeterminate" : "new"),
            .priority_order = i % 6,
            .assignee_email = i % 4 == 0 ? "ada@example.com" : "bob@example.com",
            .assignee_account_id = i % 4 == 0 ? "acc-ada" : "acc-bob",
            .issue_type = "Task",
            .time_spent = i * 60,
            .epic_key = "KV-E" + std::to_string(i % 50),
            .epic_summary = "Epic " + std::to_string(i % 50),
        });
    }
    return issues;
}

// 10,000 upserts in one transaction into an empty table (the bulk store of a full refresh).
void BM_UpsertIssuesOneTransaction(benchmark::State& state)
{
    BenchStore store { STORE_PREFIX };
    auto const issues = make_issues(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The timer stands still while the table is emptied, so that only the inserts are
        // measured. Without the delete, every round after the first would measure replacing
        // instead.
        state.PauseTiming();
        if (!store.db->lock().run("DELETE FROM issues"))
            std::abort();
        state.ResumeTiming();
        auto stored = upsert_issues(*store.db, issues);
        if (!stored) {
            // Marking the run as failed does not leave a range-based loop, so the break has to
            // follow.
            state.SkipWithError(stored.error().text().c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpsertIssuesOneTransaction)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same rows again over a full table: every upsert replaces a row.
void BM_UpsertIssuesOneTransactionReplacing(benchmark::State& state)
{
    BenchStore store { STORE_PREFIX };
    auto const issues = make_issues(static_cast<int>(state.range(0)));
    // This fill happens before the timed loop, so the first measured round already replaces rows.
    if (!upsert_issues(*store.db, issues))
        std::abort();
    for (auto _ : state) {
        auto stored = upsert_issues(*store.db, issues);
        if (!stored) {
            state.SkipWithError(stored.error().text().c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpsertIssuesOneTransactionReplacing)->Arg(10000)->Unit(benchmark::kMillisecond);

// For comparison: one upsert_issue per issue, each committing on its own.
void BM_UpsertIssueEachCommitting(benchmark::State& state)
{
    BenchStore store { STORE_PREFIX };
    auto const issues = make_issues(static_cast<int>(state.range(0)));
    // Nothing is deleted between rounds: the first one inserts, the later ones write over the same
    // keys.
    for (auto _ : state) {
        for (auto const& issue : issues) {
            if (!upsert_issue(*store.db, issue)) {
                state.SkipWithError("upsert failed");
                // A break would only leave the inner loop and go on to the next round.
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Three rounds of 1,000 issues make 3,000 separate commits. As the batch is smaller than in the
// other two, compare items per second, not the time per round.
BENCHMARK(BM_UpsertIssueEachCommitting)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Searches over 10,000 cached issues: a word in many summaries, a rare key, nothing, everything.
void BM_SearchIssues(benchmark::State& state, std::string text)
{
    BenchStore store { STORE_PREFIX };
    if (!upsert_issues(*store.db, make_issues(10000)))
        std::abort();
    // Lives outside the loop because each result ends with its round; the last size is reported as
    // "results", which shows whether a search matched what it was meant to.
    std::size_t found = 0;
    for (auto _ : state) {
        auto result = get_issues_matching(*store.db, text);
        if (!result) {
            state.SkipWithError(result.error().text().c_str());
            break;
        }
        found = result->size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["results"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_SearchIssues, word, std::string("login"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchIssues, key, std::string("KV-9999"))->Unit(benchmark::kMicrosecond);
// LIKE in SQL treats % and _ as wildcards unless they are escaped; either way no generated text
// contains "zzz".
BENCHMARK_CAPTURE(BM_SearchIssues, no_match, std::string("zzz%_"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchIssues, empty_text, std::string(""))->Unit(benchmark::kMicrosecond);

// The account id and the address belong to the same person in make_issues, the assignee of every
// fourth issue.
void BM_SuggestedIssues(benchmark::State& state)
{
    BenchStore store { STORE_PREFIX };
    if (!upsert_issues(*store.db, make_issues(10000)))
        std::abort();
    for (auto _ : state) {
        auto result = get_suggested_issues(*store.db, std::string("acc-ada"), "ada@example.com");
        if (!result) {
            state.SkipWithError(result.error().text().c_str());
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SuggestedIssues)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
