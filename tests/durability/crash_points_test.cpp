// The crash-point suite. One scenario (a timer run stopped, its worklog moved to another issue, and a
// worklog whose create loses its answer edited before the retry) is run once without a crash,
// counting the crash points the host reaches (each committed store write, each side of every Jira
// request), and then once per point with the host killed by SIGKILL exactly there. After each
// crash the host starts again on the same store and the user does what they see is not done yet;
// Jira must end with exactly one worklog per worklog the user made, carrying what the user last
// wrote, and the queue must be empty.

#include "durability_support.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string_view>

using namespace std::chrono_literals;

namespace kolvex::testing {
namespace {

// The scenario's times, fixed for one test run: a three-hour timer run and a worklog written by
// hand, both today.
struct Times {
    std::int64_t run_start;
    std::int64_t draft_start;
};

Times scenario_times()
{
    using namespace std::chrono;
    auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return { now - 3 * 3'600'000 - 5'000, now - 90 * 60'000 };
}

constexpr std::int64_t MOVED_SECONDS = 10'800;
constexpr std::int64_t EDITED_SECONDS = 2'400;

class Scenario {
public:
    Scenario(HostWorld& world, Times times)
        : m_world(world)
        , m_times(times)
    {
    }

    // The user's steps, each done only when the store shows it is not done yet. False when the
    // host ended (was killed) before the steps were through.
    bool run(HostProcess& host, bool lose_an_answer)
    {
        auto const& view = m_world.view;
        auto ask = [&](std::string const& cmd, Json const& args) {
            auto reply = host.request(++m_id, cmd, args, 20s);
            if (reply && !(*reply)["ok"].get<bool>())
                ADD_FAILURE() << cmd << " failed: " << reply->dump();
            return reply.has_value();
        };

        // A timer run on P-1, stopped.
        if (!view.timer_stored() && !view.worklog_at(m_times.run_start)) {
            if (!ask("start_timer", { { "issueKey", "P-1" }, { "issueId", "10001" }, { "startedAtMs", m_times.run_start }, { "comment", "timer run" } }))
                return false;
        }
        if (view.timer_stored() && !ask("stop_timer", Json::object()))
            return false;
        if (!m_world.wait_flushed(host))
            return false;

        // Its worklog moved to P-2.
        auto run = view.worklog_at(m_times.run_start);
        if (!run) {
            ADD_FAILURE() << "the timer run left no worklog";
            return true;
        }
        if (run->issue_id == "10001") {
            if (!ask("move_worklog", { { "oldIssueId", "10001" }, { "oldWorklogId", run->id }, { "oldIssueKey", "P-1" }, { "newIssueId", "10002" }, { "startedAtMs", m_times.run_start }, { "durationSec", MOVED_SECONDS }, { "comment", "moved" } }))
                return false;
        }
        if (!m_world.wait_flushed(host))
            return false;

        // A worklog written by hand whose create Jira saves with the answer lost, edited at once.
        auto draft = view.worklog_at(m_times.draft_start);
        if (!draft) {
            if (lose_an_answer)
                m_world.site.server.break_answer_after_handling("POST", fake::WORKLOGS_PATH, fake::Fault::Drop);
            if (!ask("create_worklog", { { "issueId", "10001" }, { "startedAtMs", m_times.draft_start }, { "durationSec", 1'800 }, { "comment", "draft" } }))
                return false;
            draft = view.worklog_at(m_times.draft_start);
            if (!draft) {
                ADD_FAILURE() << "create_worklog left no worklog";
                return true;
            }
        }
        if (draft->duration_sec != EDITED_SECONDS || draft->comment != "final") {
            if (!ask("update_worklog", { { "issueId", draft->issue_id }, { "worklogId", draft->id }, { "durationSec", EDITED_SECONDS }, { "comment", "final" } }))
                return false;
        }
        return m_world.wait_flushed(host);
    }

    // Jira holds exactly the two worklogs with the user's last values; the store agrees and has
    // nothing left to send.
    void check() const
    {
        std::vector<JiraWorklog> expected {
            { "10001", jira::format_jira_datetime(m_times.draft_start), EDITED_SECONDS, jira::make_adf_comment("final") },
            { "10002", jira::format_jira_datetime(m_times.run_start), MOVED_SECONDS, jira::make_adf_comment("moved") },
        };
        std::sort(expected.begin(), expected.end());
        auto held = jira_worklogs(m_world.site);
        EXPECT_EQ(held, expected) << "Jira holds:\n"
                                  << describe(held);
        EXPECT_EQ(m_world.view.pending(), 0);
        EXPECT_FALSE(m_world.view.timer_stored());
        auto rows = m_world.view.worklogs();
        EXPECT_EQ(rows.size(), 2u);
        for (auto const& row : rows) {
            EXPECT_EQ(row.sync_state, "synced") << row.id;
            EXPECT_TRUE(m_world.site.model.worklog(row.id)) << row.id << " is not Jira's id";
        }
    }

private:
    HostWorld& m_world;
    Times m_times;
    int m_id = 0;
};

std::vector<std::string> read_lines(std::filesystem::path const& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

struct RunResult {
    bool killed { false };
    std::string point; // the trace line of the point it was killed at
};

// One run: the scenario with the host killed at crash point `kill_at` (0: never), then, after a
// kill, again on a restarted host, then the checks.
RunResult run_once(Times times, std::int64_t kill_at, std::vector<std::string>* trace = nullptr)
{
    HostWorld world;
    Scenario scenario(world, times);
    auto trace_file = world.dir.path() / "crash-trace.txt";
    std::vector<std::string> extra { "--crash-trace", trace_file.string() };
    if (kill_at > 0) {
        extra.push_back("--crash-at");
        extra.push_back(std::to_string(kill_at));
    }
    RunResult result;
    {
        auto host = world.start(extra);
        bool through = scenario.run(*host, true);
        // The point may also come after the user's steps, while the host shuts down.
        auto status = through ? host->close_input_and_wait(10s) : host->wait(5s);
        result.killed = host->killed();
        if (!result.killed) {
            if (through)
                EXPECT_EQ(status, 0);
            else
                ADD_FAILURE() << "the scenario stopped without the host being killed (point " << kill_at << ")";
        }
    }
    auto lines = read_lines(trace_file);
    if (result.killed && !lines.empty())
        result.point = lines.back();
    if (trace)
        *trace = lines;
    if (result.killed) {
        auto host = world.start();
        EXPECT_TRUE(scenario.run(*host, false)) << "the restarted host did not finish the work (killed at " << result.point << ")";
        EXPECT_EQ(host->close_input_and_wait(10s), 0);
    }
    {
        SCOPED_TRACE("killed at " + (result.killed ? result.point : std::string("no point")));
        scenario.check();
    }
    return result;
}

TEST(CrashPoints, EveryPointOfStopFlushMoveAndALostAnswerEndsWithEachWorklogOnceAsTheUserLastWroteIt)
{
    auto const times = scenario_times();
    std::vector<std::string> trace;
    run_once(times, 0, &trace);
    ASSERT_FALSE(::testing::Test::HasFailure()) << "the scenario fails without any crash";
    auto const points = static_cast<std::int64_t>(trace.size());
    ASSERT_GT(points, 10);

    // One run per point, three at a time (each with its own site, store and host).
    std::atomic<std::int64_t> next { 1 };
    std::atomic<int> killed { 0 };
    std::mutex report;
    std::vector<std::string> not_reached;
    auto worker = [&] {
        for (std::int64_t n; (n = next++) <= points;) {
            auto result = run_once(times, n);
            if (result.killed) {
                ++killed;
            } else {
                std::lock_guard lock(report);
                not_reached.push_back(std::to_string(n));
            }
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back(worker);
    for (auto& w : workers)
        w.join();

    std::printf("crash points: %lld reached by the scenario; runs: %lld (one per point, killed in %d), plus one without a crash\n",
        static_cast<long long>(points), static_cast<long long>(points), killed.load());
    for (auto const& line : trace)
        std::printf("  %s\n", line.c_str());
    ::testing::Test::RecordProperty("crash_points", static_cast<int>(points));
    ::testing::Test::RecordProperty("killed_runs", killed.load());
    // A point that repeats the one before it belongs to a stretch whose length is a matter of timing
    // (the same queue write, once per flush attempt while the lost answer keeps Jira unconfirmed and
    // the host waits to be back online): a busy machine's reference run can hold more of them than a
    // later run, whose last points then never come.
    // Every point but those repeats must have been reached, less a few: the order of points can
    // shift a little from run to run (the flush runs beside the commands).
    // A trace line is "<n> <what>".
    auto const what = [&](std::size_t i) { return std::string_view(trace[i]).substr(trace[i].find(' ') + 1); };
    std::int64_t repeats = 0;
    for (std::size_t i = 1; i < trace.size(); ++i)
        repeats += what(i) == what(i - 1) ? 1 : 0;
    auto const steady = points - repeats;
    EXPECT_GE(killed.load(), steady * 9 / 10) << "points never reached: " << not_reached.size() << " (" << repeats
                                              << " of the " << points << " repeat the point before them)";
}

} // namespace
} // namespace kolvex::testing
