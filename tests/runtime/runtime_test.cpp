#include "runtime/runtime.hpp"
#include "runtime/timings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using kolvex::Runtime;

namespace {

// Counts the frames unwound: one more when a task's frame goes.
struct Guard {
    std::shared_ptr<std::atomic<int>> unwound;
    ~Guard() { ++*unwound; }
};

// Runs `task` on the runtime and waits for its value.
template<typename T>
T run(Runtime& runtime, asio::awaitable<T> task)
{
    return asio::co_spawn(runtime.control(), std::move(task), asio::use_future).get();
}

}

TEST(Runtime, OffloadRunsOnTheBlockingPoolAndResumesOnControl)
{
    Runtime runtime({ 2, 2 });
    auto result = run(runtime, [&]() -> asio::awaitable<std::pair<bool, bool>> {
        bool in_blocking = false;
        auto value = co_await kolvex::offload(runtime, [&] {
            in_blocking = runtime.blocking().running_in_this_thread();
            return 41;
        });
        co_return std::pair { in_blocking && value == 41, runtime.control().running_in_this_thread() };
    }());
    EXPECT_TRUE(result.first);
    EXPECT_TRUE(result.second);
}

TEST(Runtime, JoinAllWaitsForEveryChildAndKeepsTheirOrder)
{
    Runtime runtime({ 2, 2 });
    auto peak = std::make_shared<std::atomic<int>>(0);
    auto running = std::make_shared<std::atomic<int>>(0);
    auto child = [=](int value, std::chrono::milliseconds delay) -> asio::awaitable<int> {
        int now = ++*running;
        int seen = peak->load();
        while (now > seen && !peak->compare_exchange_weak(seen, now)) { }
        co_await kolvex::sleep_for(delay);
        --*running;
        if (value < 0)
            throw std::runtime_error("child failed");
        co_return value;
    };
    auto results = run(runtime, [&]() -> asio::awaitable<std::vector<std::optional<int>>> {
        std::vector<asio::awaitable<int>> children;
        children.push_back(child(1, 30ms));
        children.push_back(child(-1, 5ms));
        children.push_back(child(3, 1ms));
        co_return co_await kolvex::join_all(std::move(children));
    }());
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], 1);
    EXPECT_FALSE(results[1].has_value()); // a child that threw ended without an answer
    EXPECT_EQ(results[2], 3);
    EXPECT_EQ(peak->load(), 3); // all three ran at once

    auto flags = run(runtime, []() -> asio::awaitable<std::vector<bool>> {
        std::vector<asio::awaitable<void>> children;
        children.push_back([]() -> asio::awaitable<void> { co_return; }());
        children.push_back([]() -> asio::awaitable<void> {
            throw std::runtime_error("no");
            co_return;
        }());
        co_return co_await kolvex::join_all(std::move(children));
    }());
    EXPECT_EQ(flags, (std::vector<bool> { true, false }));

    auto none = run(runtime, []() -> asio::awaitable<std::vector<bool>> {
        co_return co_await kolvex::join_all(std::vector<asio::awaitable<void>> {});
    }());
    EXPECT_TRUE(none.empty());
}

TEST(Runtime, WaitIdleFollowsSpawnedTasksIncludingTheirChildren)
{
    Runtime runtime({ 2, 2 });
    auto done = std::make_shared<std::atomic<int>>(0);
    ASSERT_TRUE(runtime.spawn([](Runtime& rt, std::shared_ptr<std::atomic<int>> done) -> asio::awaitable<void> {
        co_await kolvex::sleep_for(20ms);
        // A task that starts another before it ends keeps the runtime busy throughout.
        rt.spawn([](std::shared_ptr<std::atomic<int>> done) -> asio::awaitable<void> {
            co_await kolvex::sleep_for(20ms);
            ++*done;
        }(done));
        ++*done;
    }(runtime, done)));
    EXPECT_GE(runtime.active_tasks(), 1u);
    ASSERT_TRUE(runtime.wait_idle(5s));
    EXPECT_EQ(done->load(), 2);
    EXPECT_EQ(runtime.active_tasks(), 0u);
}

TEST(Runtime, JoinAllOfChildrenThatEndAtOnceLeavesTheCallersFrameAlone)
{
    // The caller may resume on another thread, and its frame go, as soon as the last child ends:
    // join_all must not touch that frame after starting the last child (the sanitizer build sees it).
    Runtime runtime({ 4, 1 });
    for (int round = 0; round < 200; ++round) {
        auto flags = run(runtime, []() -> asio::awaitable<std::vector<bool>> {
            std::vector<asio::awaitable<void>> children;
            for (int i = 0; i < 4; ++i)
                children.push_back([]() -> asio::awaitable<void> { co_return; }());
            co_return co_await kolvex::join_all(std::move(children));
        }());
        ASSERT_EQ(flags, std::vector<bool>(4, true)) << "round " << round;
    }
}

TEST(Runtime, AThrowingTaskEndsAloneAndReleasesItsTicket)
{
    Runtime runtime({ 1, 1 });
    ASSERT_TRUE(runtime.spawn([]() -> asio::awaitable<void> {
        throw std::runtime_error("boom");
        co_return;
    }()));
    ASSERT_TRUE(runtime.wait_idle(5s));
    auto after = run(runtime, []() -> asio::awaitable<int> { co_return 7; }());
    EXPECT_EQ(after, 7);
}

TEST(Runtime, ShutdownUnwindsSuspendedTasksAndRefusesNewOnes)
{
    Runtime runtime({ 2, 2 });
    auto unwound = std::make_shared<std::atomic<int>>(0);
    auto offloaded = std::make_shared<std::promise<void>>();
    auto entered = offloaded->get_future();
    // One task waits on a long timer, one waits for blocking work that ends only after the stop
    // flag was raised.
    runtime.spawn([](std::shared_ptr<std::atomic<int>> unwound) -> asio::awaitable<void> {
        Guard guard { unwound };
        co_await kolvex::sleep_for(1h);
    }(unwound));
    runtime.spawn([](Runtime& rt, std::shared_ptr<std::atomic<int>> unwound, std::shared_ptr<std::promise<void>> offloaded)
                      -> asio::awaitable<void> {
        Guard guard { unwound };
        // A named local that captures by reference: g++ 12 destroys a closure made inside the
        // co_await expression twice, which let go of `offloaded` one time too many.
        auto work = [&rt, &offloaded] {
            offloaded->set_value();
            while (!rt.stop_flag()->load())
                std::this_thread::sleep_for(1ms);
        };
        co_await kolvex::offload(rt, work);
        co_await kolvex::sleep_for(1h);
    }(runtime, unwound, offloaded));
    ASSERT_EQ(entered.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(runtime.active_tasks(), 2u);

    runtime.shutdown();
    EXPECT_EQ(unwound->load(), 2);
    EXPECT_EQ(runtime.active_tasks(), 0u);
    EXPECT_FALSE(runtime.spawn([]() -> asio::awaitable<void> { co_return; }()));
    runtime.shutdown(); // a second call is harmless
}

TEST(Runtime, ShutdownUnwindsATaskWhoseBlockingWorkHadNotStarted)
{
    // The one blocking thread is busy until the stop flag rises, so the second task's work is (but
    // for a thread switch at the wrong moment) still queued on the blocking pool at shutdown:
    // destroying it hands the waiting task back to the control pool, which must still exist then
    // (the sanitizer builds see a freed pool).
    Runtime runtime({ 1, 1 });
    auto unwound = std::make_shared<std::atomic<int>>(0);
    auto busy = std::make_shared<std::promise<void>>();
    auto entered = busy->get_future();
    auto queued = std::make_shared<std::promise<void>>();
    auto waiting = queued->get_future();
    runtime.spawn([](Runtime& rt, std::shared_ptr<std::atomic<int>> unwound, std::shared_ptr<std::promise<void>> busy)
                      -> asio::awaitable<void> {
        Guard guard { unwound };
        auto work = [&rt, &busy] {
            busy->set_value();
            while (!rt.stop_flag()->load())
                std::this_thread::sleep_for(1ms);
        };
        co_await kolvex::offload(rt, work);
    }(runtime, unwound, busy));
    ASSERT_EQ(entered.wait_for(5s), std::future_status::ready);
    runtime.spawn([](Runtime& rt, std::shared_ptr<std::atomic<int>> unwound, std::shared_ptr<std::promise<void>> queued)
                      -> asio::awaitable<void> {
        Guard guard { unwound };
        auto work = [] {};
        queued->set_value();
        co_await kolvex::offload(rt, work);
    }(runtime, unwound, queued));
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);

    runtime.shutdown();
    EXPECT_EQ(unwound->load(), 2);
    EXPECT_EQ(runtime.active_tasks(), 0u);
}

TEST(Timings, ScaledMultipliesEveryDelayAndKeepsThemPositive)
{
    kolvex::Timings defaults;
    EXPECT_EQ(defaults.probe_period, 15'000ms);
    auto fast = defaults.scaled(0.001);
    EXPECT_EQ(fast.probe_period, 15ms);
    EXPECT_EQ(fast.retry_cap, 600ms);
    EXPECT_EQ(fast.page_pause, 1ms); // 0.1 ms rounds up to the smallest delay, never to none
    EXPECT_EQ(defaults.scaled(2).issue_retry_second, 4'800ms);
}

TEST(Runtime, ALoopTaskIsNotWaitedForButIsUnwoundAtShutdown)
{
    Runtime runtime({ 1, 1 });
    auto cycles = std::make_shared<std::atomic<int>>(0);
    auto alive = std::make_shared<int>(0);
    ASSERT_TRUE(runtime.spawn_loop([](std::shared_ptr<std::atomic<int>> cycles, std::shared_ptr<int>) -> asio::awaitable<void> {
        for (;;) {
            ++*cycles;
            co_await kolvex::sleep_for(1ms);
        }
    }(cycles, alive)));
    EXPECT_TRUE(runtime.wait_idle(1s)); // the loop does not count as pending work
    while (cycles->load() < 3)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(alive.use_count(), 2);
    runtime.shutdown();
    EXPECT_EQ(alive.use_count(), 1); // its frame is gone
}
