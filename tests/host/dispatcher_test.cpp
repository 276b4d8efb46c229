#include "host/dispatcher.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using kolvex::Json;
using kolvex::commands::Args;
using kolvex::commands::CmdAnswer;
using kolvex::commands::CmdResult;
using kolvex::commands::CommandTable;
using kolvex::host::Dispatcher;

namespace {

struct Probe {
    std::atomic<int> runs { 0 };
};

// A table shaped like the real one: sync and task commands with arguments of several kinds.
CommandTable make_table(Probe& probe)
{
    CommandTable table;
    table.add_sync("save_config", [&probe](kolvex::AppContext&, Args& args) -> CmdResult {
        auto base_url = TRY(args.req<std::string>("baseUrl"));
        auto email = TRY(args.req<std::string>("email"));
        auto token = TRY(args.req<std::string>("apiToken"));
        auto rate = TRY(args.opt<double>("hourlyRate"));
        ++probe.runs;
        return Json { { "baseUrl", base_url }, { "email", email }, { "rate", rate ? Json(*rate) : Json() } };
    });
    table.add_sync("get_timer_state", [&probe](kolvex::AppContext&, Args&) -> CmdResult {
        ++probe.runs;
        return Json { { "thread", std::hash<std::thread::id> {}(std::this_thread::get_id()) } };
    });
    table.add_sync("explode", [](kolvex::AppContext&, Args&) -> CmdResult { throw std::runtime_error("kaput"); });
    table.add_task("create_worklog", [&probe](kolvex::AppContext& app, Args args) -> asio::awaitable<CmdResult> {
        auto issue_id = args.req<std::string>("issueId");
        if (issue_id.is_error())
            co_return kolvex::make_error(issue_id.error());
        auto started = args.req<std::int64_t>("startedAtMs");
        if (started.is_error())
            co_return kolvex::make_error(started.error());
        auto duration = args.req<std::uint64_t>("durationSec");
        if (duration.is_error())
            co_return kolvex::make_error(duration.error());
        ++probe.runs;
        // The delay is the duration in ms, so tests can make answers overtake each other.
        co_await kolvex::sleep_for(std::chrono::milliseconds(*duration));
        (void)app;
        co_return Json { { "issueId", *issue_id }, { "onRuntime", true } };
    });
    table.add_task("task_explode", [](kolvex::AppContext&, Args) -> asio::awaitable<CmdResult> {
        throw std::runtime_error("kaput");
        co_return Json();
    });
    return table;
}

struct Answer {
    std::mutex mutex;
    std::vector<CmdResult> results;
    std::vector<std::thread::id> threads;
};

}

class DispatcherTest : public ::testing::Test {
protected:
    kolvex::testing::TestApp t;
    Probe probe;
    CommandTable table = make_table(probe);
    Dispatcher dispatcher { t.app, table };
};

TEST_F(DispatcherTest, UnknownNameIsNotHandledAndRunsNothing)
{
    bool replied = false;
    EXPECT_FALSE(dispatcher.dispatch("get_config_x", Json::object(), {}, [&](CmdAnswer) { replied = true; }));
    EXPECT_FALSE(dispatcher.dispatch("Save_Config", Json::object(), {}, [&](CmdAnswer) { replied = true; }));
    EXPECT_FALSE(dispatcher.dispatch("save_config ", Json::object(), {}, [&](CmdAnswer) { replied = true; }));
    EXPECT_FALSE(replied);
    EXPECT_EQ(probe.runs, 0);
    EXPECT_EQ(Dispatcher::not_found_text("get_config_x"), "Command get_config_x not found");
    EXPECT_EQ(dispatcher.call("get_config_x").error(), "Command get_config_x not found");
}

TEST_F(DispatcherTest, SyncCommandAnswersOnTheCallingThreadBeforeReturning)
{
    std::optional<CmdResult> answer;
    ASSERT_TRUE(dispatcher.dispatch("get_timer_state", Json::object(), {}, [&](CmdAnswer r) { answer = kolvex::to_json_result(std::move(r)); }));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value()["thread"], std::hash<std::thread::id> {}(std::this_thread::get_id()));
}

TEST_F(DispatcherTest, ArgumentsAreDecodedInOrderAndTheFirstFailureWins)
{
    auto r = dispatcher.call("save_config", Json { { "baseUrl", "https://x.atlassian.net" } });
    EXPECT_EQ(r.error(), "invalid args `email` for command `save_config`: command save_config missing required key email");
    EXPECT_EQ(probe.runs, 0);

    auto wrong = dispatcher.call("save_config", Json { { "baseUrl", 5 }, { "email", 6 } });
    EXPECT_EQ(wrong.error(), "invalid args `baseUrl` for command `save_config`: invalid type: integer, expected a string");

    auto ok = dispatcher.call("save_config",
        Json::parse(R"({"baseUrl": "u", "email": "e", "apiToken": "t", "hourlyRate": null, "extra": [1]})"));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok.value().dump(), R"({"baseUrl":"u","email":"e","rate":null})");
    EXPECT_EQ(probe.runs, 1);
}

TEST_F(DispatcherTest, CommandsWithoutArgumentsAcceptAnyArgumentValue)
{
    for (auto const* args : { "{}", "null", R"({"unused": 1})" })
        EXPECT_TRUE(dispatcher.call("get_timer_state", Json::parse(args)).has_value()) << args;
}

TEST_F(DispatcherTest, TaskCommandRunsOnTheRuntimeAndDecodesThere)
{
    auto r = dispatcher.call("create_worklog", Json::parse(R"({"issueId": "10001", "startedAtMs": 1, "durationSec": 0})"));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r.value().dump(), R"({"issueId":"10001","onRuntime":true})");

    for (auto const* bad : { R"({"issueid": "1", "startedAtMs": 1, "durationSec": 1})",
             R"({"issueId": "1", "startedAtMs": 1, "durationSec": -30})",
             R"({"issueId": "1", "startedAtMs": 1, "durationSec": 12.5})" }) {
        auto refused = dispatcher.call("create_worklog", Json::parse(bad));
        ASSERT_TRUE(refused.is_error()) << bad;
        EXPECT_TRUE(refused.error().starts_with("invalid args `")) << refused.error();
    }
    EXPECT_EQ(dispatcher.call("create_worklog", Json::parse(R"({"issueid": "1"})")).error(),
        "invalid args `issueId` for command `create_worklog`: command create_worklog missing required key issueId");
    EXPECT_EQ(probe.runs, 1);
}

TEST_F(DispatcherTest, TaskAnswersArriveInTheOrderTheTasksFinish)
{
    Answer answer;
    std::promise<void> both;
    auto record = [&](CmdAnswer r) {
        std::lock_guard lock(answer.mutex);
        answer.results.push_back(kolvex::to_json_result(std::move(r)));
        answer.threads.push_back(std::this_thread::get_id());
        if (answer.results.size() == 2)
            both.set_value();
    };
    ASSERT_TRUE(dispatcher.dispatch("create_worklog", Json::parse(R"({"issueId": "slow", "startedAtMs": 1, "durationSec": 150})"), {}, record));
    ASSERT_TRUE(dispatcher.dispatch("create_worklog", Json::parse(R"({"issueId": "fast", "startedAtMs": 1, "durationSec": 1})"), {}, record));
    ASSERT_EQ(both.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(answer.results[0].value()["issueId"], "fast");
    EXPECT_EQ(answer.results[1].value()["issueId"], "slow");
    EXPECT_NE(answer.threads[0], std::this_thread::get_id());
}

TEST_F(DispatcherTest, ACommandThatThrowsAnswersOnceWithAnError)
{
    std::atomic<int> answers { 0 };
    std::promise<CmdResult> task_answer;
    dispatcher.dispatch("explode", Json::object(), {}, [&](CmdAnswer r) {
        ++answers;
        EXPECT_EQ(r.error(), "command explode failed: kaput");
    });
    dispatcher.dispatch("task_explode", Json::object(), {}, [&](CmdAnswer r) {
        ++answers;
        task_answer.set_value(kolvex::to_json_result(std::move(r)));
    });
    auto future = task_answer.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(future.get().error(), "command task_explode failed: kaput");
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(answers, 2);
}

TEST_F(DispatcherTest, TaskAfterShutdownIsAnsweredNotLost)
{
    t.runtime.shutdown();
    auto r = dispatcher.call("create_worklog", Json::parse(R"({"issueId": "1", "startedAtMs": 1, "durationSec": 1})"));
    EXPECT_EQ(r.error(), "the application is shutting down");
}

TEST(Registry, SyncCommandsRegisteredByTheirOwnFilesAreServed)
{
    kolvex::testing::TestApp t;
    Dispatcher dispatcher(t.app);
    ASSERT_NE(kolvex::commands::registry().find("get_connectivity"), nullptr);
    auto r = dispatcher.call("get_connectivity");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r.value().dump(), R"({"online":true,"since":0})");

    t.app.connectivity.set({ false, 1234 });
    EXPECT_EQ(dispatcher.call("get_connectivity").value().dump(), R"({"online":false,"since":1234})");
}
