// The bulk issue refresh end to end: the real command through the dispatcher, the real Jira
// client over loopback HTTP, a fake Jira site holding the issues, and a store file on disk (its
// journal syncs are part of the cost).
//
//   build/bench/commands/refresh_bench [--benchmark_filter=...]
//
// Counters:
//   items_per_second  issues handled per second of refresh;
//   peak_rss_mib      the process's peak resident memory during the refresh (it includes the fake
//                     site, which holds every issue and builds every page in this process too);
//   store_ms          time of the page writes alone (the same rows written page by page);
//   store_share       the part of the refresh time that storing adds: (refresh - refresh without a
//                     store) / refresh.
// "pause:100" runs with the production pause between pages; "pause:0" shows the raw throughput.

#include "host/dispatcher.hpp"
#include "cache/issues.hpp"
#include "commands/refresh_cache.hpp"
#include "jira/records.hpp"
#include "support/jira_site.hpp"
#include "support/test_app.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

namespace {

using kolvex::Json;
using Clock = std::chrono::steady_clock;

Json issue_fields(int i)
{
    static char const* const priorities[] = { "Highest", "High", "Medium", "Low", "Lowest" };
    Json fields = { { "summary", "Refresh benchmark issue number " + std::to_string(i) + " with a realistic title" },
        { "status", { { "statusCategory", { { "key", i % 3 ? "indeterminate" : "new" } } } } },
        { "priority", { { "name", priorities[i % 5] } } },
        { "assignee", { { "accountId", "acc-" + std::to_string(i % 17) }, { "emailAddress", "person@example.com" } } },
        { "issuetype", { { "name", i % 10 ? "Story" : "Bug" } } }, { "timespent", i * 60 },
        { "aggregatetimespent", i * 90 }, { "timeoriginalestimate", 28800 }, { "timeestimate", 14400 },
        { "customfield_10014", "EPIC-" + std::to_string(i % 40) } };
    if (i % 3 == 0)
        fields["parent"] = { { "key", "EPIC-" + std::to_string(i % 40) },
            { "fields", { { "summary", "Epic " + std::to_string(i % 40) }, { "issuetype", { { "name", "Epic" } } } } } };
    return fields;
}

// Resets the kernel's record of the peak resident size, then reads it back later.
void reset_peak_rss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}
double peak_rss_mib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

class Site {
public:
    explicit Site(int issues)
    {
        for (int i = 0; i < issues; ++i)
            jira.model.add_issue({ .id = std::to_string(200000 + i), .key = "B-" + std::to_string(i), .fields = issue_fields(i), .updated_ms = 10'000'000 - i });
    }
    kolvex::testing::TempHome home;
    kolvex::testing::JiraSite jira;
};

// One refresh through the dispatcher; its wall time in ms.
double run_refresh(kolvex::testing::TestApp& t, std::string const& base_url)
{
    kolvex::testing::connect_app(t.app, base_url);
    kolvex::host::Dispatcher dispatcher { t.app };
    kolvex::commands::CallContext context { [](std::uint64_t, Json const&) { return true; } };
    auto start = Clock::now();
    auto result = dispatcher.call("refresh_cache", Json { { "onEvent", "__CHANNEL__:1" } }, context);
    auto ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (result.is_error()) {
        std::fprintf(stderr, "refresh failed: %s\n", result.error().c_str());
        std::abort();
    }
    return ms;
}

kolvex::testing::TestApp::Options options_with_pause(int pause_ms)
{
    kolvex::testing::TestApp::Options options;
    options.timings = kolvex::Timings {};
    options.timings.page_pause = std::chrono::milliseconds(pause_ms);
    return options;
}

// The page writes alone: the rows of `issues` issues, written as the refresh writes them.
double time_store_only(int issues)
{
    kolvex::testing::TestApp t;
    t.open_store();
    std::vector<kolvex::cache::IssueUpsert> page;
    double ms = 0;
    for (int first = 0; first < issues; first += 100) {
        page.clear();
        for (int i = first; i < std::min(issues, first + 100); ++i) {
            kolvex::jira::JqlIssue issue;
            auto body = Json { { "id", std::to_string(200000 + i) }, { "key", "B-" + std::to_string(i) }, { "fields", issue_fields(i) } }.dump();
            issue = kolvex::jira::read_jql_issue(body).value();
            page.push_back(kolvex::commands::issue_upsert_from_jql(issue));
        }
        auto start = Clock::now();
        (void)kolvex::cache::upsert_issues(*t.app.db, page);
        ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    return ms;
}

void BM_RefreshCache(benchmark::State& state)
{
    int const issues = static_cast<int>(state.range(0));
    int const pause_ms = static_cast<int>(state.range(1));
    Site site(issues - 3); // the site's own three issues make up the rest
    double refresh_ms = 0, without_store_ms = 0, peak = 0;
    for (auto _ : state) {
        {
            kolvex::testing::TestApp t(options_with_pause(pause_ms));
            t.open_store();
            reset_peak_rss();
            refresh_ms = run_refresh(t, site.jira.base_url());
            peak = std::max(peak, peak_rss_mib());
            if (kolvex::cache::get_issue_count(*t.app.db).value() != static_cast<std::uint32_t>(issues)) {
                state.SkipWithError("not every issue was stored");
                return;
            }
        }
        {
            kolvex::testing::TestApp t(options_with_pause(pause_ms)); // no store opened
            without_store_ms = run_refresh(t, site.jira.base_url());
        }
        state.SetIterationTime(refresh_ms / 1000.0);
    }
    state.SetItemsProcessed(state.iterations() * issues);
    state.counters["peak_rss_mib"] = peak;
    state.counters["refresh_ms"] = refresh_ms;
    state.counters["no_store_ms"] = without_store_ms;
    state.counters["store_ms"] = time_store_only(issues);
    state.counters["store_share"] = std::max(0.0, refresh_ms - without_store_ms) / refresh_ms;
}
BENCHMARK(BM_RefreshCache)->ArgNames({ "issues", "pause" })->Args({ 20000, 0 })->Args({ 20000, 100 })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
