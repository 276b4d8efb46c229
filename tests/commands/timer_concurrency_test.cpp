// Timer changes from several places at once: the page's commands, the tray menu and the browser
// extension (which call the routines directly) and the exit request. One run is booked once.

#include "commands/timer_commands.hpp"
#include "write_fixture.hpp"

#include <atomic>
#include <future>
#include <thread>

using kolvex::Json;
namespace cache = kolvex::cache;
namespace commands = kolvex::commands;

namespace {

kolvex::testing::TestApp::Options many_threads()
{
    kolvex::testing::TestApp::Options options;
    options.control_threads = 8;
    return options;
}

// Lets every caller go at the same moment.
class StartLine {
public:
    explicit StartLine(int callers)
        : m_waiting(callers)
    {
    }
    void arrive_and_wait()
    {
        m_waiting.fetch_sub(1);
        while (m_waiting.load() > 0)
            std::this_thread::yield();
    }

private:
    std::atomic<int> m_waiting;
};

TEST(TimerConcurrencyTest, ConcurrentStopsQueueOneWorklog)
{
    constexpr int rounds = 40;
    constexpr int callers = 8;
    kolvex::testing::TempHome home; // no connection: the flushes the stops start send nothing
    kolvex::testing::TestApp t(many_threads());
    t.open_store();
    kolvex::host::Dispatcher dispatcher(t.app);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        t.sink.clear();
        ASSERT_TRUE(commands::start_timer(t.app, "P-1", "10001", t.clock.now() - 300'000, std::nullopt).has_value());

        // Half of the stops come through the dispatcher as the page's tasks, half straight from
        // other threads as the tray, the extension and the exit request make them.
        StartLine line(callers);
        std::vector<std::future<Json>> answers;
        for (int i = 0; i < callers; ++i) {
            answers.push_back(std::async(std::launch::async, [&, i] {
                line.arrive_and_wait();
                if (i % 2 == 0) {
                    auto answer = dispatcher.call("stop_timer");
                    return answer.has_value() ? answer.value() : Json(answer.error());
                }
                auto stopped = commands::stop_timer_inner(t.app);
                return stopped.has_value() ? stopped.value().to_json() : Json(stopped.error());
            }));
        }
        int booked = 0;
        int nothing = 0;
        for (auto& answer : answers) {
            auto value = answer.get();
            if (value.dump() == R"({"kind":"jira","worklogId":"tmp_)" + std::to_string(round + 1) + R"("})")
                ++booked;
            else if (value.dump() == R"({"kind":"noOp"})")
                ++nothing;
            else
                ADD_FAILURE() << value.dump();
        }
        ASSERT_TRUE(t.wait_idle());
        EXPECT_EQ(booked, 1);
        EXPECT_EQ(nothing, callers - 1);
        auto summary = cache::pending_summary(*t.app.db);
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary.value().pending, round + 1);
        EXPECT_EQ(t.sink.count("worklog-saved"), 1u);
        EXPECT_FALSE(cache::load_active_timer(*t.app.db).value().has_value());
    }
}

TEST(TimerConcurrencyTest, StartDuringStopsIsNeverWipedByThem)
{
    // A start on another issue racing with stops: whatever the order, the new timer either runs
    // (memory and row agreeing) or was stopped as a whole run of its own; the old run is booked
    // once.
    constexpr int rounds = 40;
    kolvex::testing::TempHome home; // no connection: the flushes the stops start send nothing
    kolvex::testing::TestApp t(many_threads());
    t.open_store();
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(commands::stop_timer_inner(t.app).has_value()); // a P-2 timer of the last round
        ASSERT_TRUE(commands::start_timer(t.app, "P-1", "10001", t.clock.now() - 300'000, std::nullopt).has_value());

        StartLine line(4);
        std::vector<std::future<void>> done;
        for (int i = 0; i < 3; ++i) {
            done.push_back(std::async(std::launch::async, [&] {
                line.arrive_and_wait();
                EXPECT_TRUE(commands::stop_timer_inner(t.app).has_value());
            }));
        }
        done.push_back(std::async(std::launch::async, [&] {
            line.arrive_and_wait();
            EXPECT_TRUE(commands::start_timer(t.app, "P-2", "10002", std::nullopt, std::nullopt).has_value());
        }));
        for (auto& f : done)
            f.get();

        auto ops = cache::list_queued_ops(*t.app.db).value();
        ASSERT_EQ(ops.size(), static_cast<std::size_t>(round + 1)); // the new timer ran 0 s: never booked
        EXPECT_EQ(ops.back().issue_id, "10001");
        auto memory = t.app.timer.get();
        auto row = cache::load_active_timer(*t.app.db).value();
        EXPECT_EQ(memory.has_value(), row.has_value());
        if (memory && row) {
            EXPECT_EQ(*memory, row->to_active_timer());
        }
    }
}

} // namespace
