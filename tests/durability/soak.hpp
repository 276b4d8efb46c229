#pragma once
// The soak: timer stops and worklog edits from a seeded generator, with random faults on the way
// (answers dropped after Jira did the work, 429s, 5xx, slow commits past the client's time-out) and
// kill -9 restarts of the host while its flush runs. When the faults stop, Jira must hold exactly
// what the user wrote. Run by the suite with its fixed seeds and by bench/durability over many.

#include "durability_support.hpp"

#include <cstdio>
#include <map>
#include <random>

namespace kolvex::testing {

using namespace std::chrono_literals;

inline constexpr int ACTIONS = 50;

// What the user wrote, by the worklog's start (unique in a soak).
struct Written {
    std::string issue_id;
    std::int64_t started_at_ms { 0 };
    std::int64_t seconds { 0 }; // as Jira keeps it: whole minutes
    std::string comment;
};

inline std::int64_t jira_seconds(std::int64_t seconds) { return std::max<std::int64_t>(seconds / 60 * 60, 60); }

class Soak {
public:
    explicit Soak(unsigned seed)
        : m_random(seed)
    {
    }

    void run()
    {
        m_host = m_world.start();
        using namespace std::chrono;
        auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        // Distinct run lengths, five minutes apart, so that no two runs look alike to Jira.
        std::vector<int> lengths;
        for (int i = 1; i <= ACTIONS; ++i)
            lengths.push_back(5 * i);
        std::shuffle(lengths.begin(), lengths.end(), m_random);

        for (int action = 0; action < ACTIONS; ++action) {
            inject_a_fault();
            if (m_written.empty() || chance(0.6))
                stop_a_run(now, lengths[static_cast<std::size_t>(action)], action);
            else
                edit_a_worklog(action);
            if (chance(0.15))
                kill_and_restart();
        }

        // No more faults: the queue drains.
        ASSERT_TRUE(m_world.wait_flushed(*m_host, 60s)) << "the queue did not drain; " << m_world.view.pending() << " left";
        EXPECT_EQ(m_host->close_input_and_wait(10s), 0);

        std::vector<JiraWorklog> expected;
        for (auto const& [start, w] : m_written)
            expected.push_back({ w.issue_id, jira::format_jira_datetime(w.started_at_ms), static_cast<std::uint64_t>(w.seconds),
                jira::make_adf_comment(w.comment) });
        std::sort(expected.begin(), expected.end());
        auto held = jira_worklogs(m_world.site);
        EXPECT_EQ(held, expected) << "Jira holds:\n"
                                  << describe(held) << "the user wrote:\n"
                                  << describe(expected);
        for (auto const& row : m_world.view.worklogs())
            EXPECT_EQ(row.sync_state, "synced") << row.id;
        std::printf("soak: %d actions, %d kill -9 restarts, %d faults, %zu requests reached Jira\n", ACTIONS, m_kills, m_faults,
            m_world.site.server.request_count());
    }

private:
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_random) < p; }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    Json ask(std::string const& cmd, Json const& args)
    {
        auto reply = m_host->request(++m_id, cmd, args, 20s);
        if (!reply) {
            ADD_FAILURE() << cmd << ": no reply";
            return Json();
        }
        EXPECT_TRUE((*reply)["ok"].get<bool>()) << cmd << ": " << reply->dump();
        return (*reply)["value"];
    }

    void inject_a_fault()
    {
        if (!chance(0.4))
            return;
        ++m_faults;
        static char const* const methods[] = { "POST", "PUT", "GET" };
        auto& server = m_world.site.server;
        switch (pick(5)) {
        case 0: // Jira did the work; the answer never arrives
            server.break_answer_after_handling(methods[pick(2)], pick(2) ? fake::WORKLOGS_PATH : fake::WORKLOG_PATH, fake::Fault::Drop);
            break;
        case 1:
            server.inject("", "", fake::rate_limited(1));
            break;
        case 2:
            server.inject(methods[pick(3)], "", fake::FakeResponse::text(503, "Service Unavailable"));
            break;
        case 3: // committed after the client gave up (150 ms)
            server.commit_after("POST", fake::WORKLOGS_PATH, std::chrono::milliseconds(100 + pick(300)));
            break;
        case 4: // the answer is cut after Jira did the work
            server.break_answer_after_handling(methods[pick(2)], "", fake::Fault::CutBody);
            break;
        }
    }

    void stop_a_run(std::int64_t now, int minutes, int action)
    {
        static char const* const issues[][2] = { { "P-1", "10001" }, { "P-2", "10002" }, { "P-3", "10003" } };
        auto const& issue = issues[pick(3)];
        // Started `minutes` and 20 seconds before the soak began: whole minutes to Jira, however
        // long the soak has run by the stop (well under 40 s).
        std::int64_t start = now - minutes * 60'000 - 20'000;
        auto comment = "run " + std::to_string(action);
        ask("start_timer", { { "issueKey", issue[0] }, { "issueId", issue[1] }, { "startedAtMs", start }, { "comment", comment } });
        auto stopped = ask("stop_timer", Json::object());
        EXPECT_EQ(stopped["kind"], "jira") << stopped.dump();
        auto row = m_world.view.worklog_at(start);
        ASSERT_TRUE(row) << "the stop left no worklog";
        m_written[start] = { issue[1], start, jira_seconds(row->duration_sec), comment };
    }

    void edit_a_worklog(int action)
    {
        auto it = m_written.begin();
        std::advance(it, pick(static_cast<int>(m_written.size())));
        auto row = m_world.view.worklog_at(it->first);
        ASSERT_TRUE(row) << "a worklog the user wrote is gone from the store";
        auto seconds = std::int64_t { 60 } * (1 + pick(600));
        auto comment = "edit " + std::to_string(action);
        ask("update_worklog", { { "issueId", row->issue_id }, { "worklogId", row->id }, { "durationSec", seconds }, { "comment", comment } });
        it->second.seconds = seconds;
        it->second.comment = comment;
    }

    // kill -9 while the flush the last write started may be under way, then a new host on the store.
    void kill_and_restart()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(pick(40)));
        m_host->kill_now();
        ++m_kills;
        m_host = m_world.start();
    }

    std::mt19937 m_random;
    HostWorld m_world;
    std::unique_ptr<HostProcess> m_host;
    std::map<std::int64_t, Written> m_written;
    int m_id = 0;
    int m_kills = 0;
    int m_faults = 0;
};

} // namespace kolvex::testing
