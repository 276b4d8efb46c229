// kolvex-test-host as its users drive it: a child process spoken to in JSON lines.

#include "cache/db.hpp"
#include "cache/settings.hpp"
#include "common/json.hpp"
#include "common/version.hpp"
#include "support/host_process.hpp"
#include "support/temp_env.hpp"
#include "timer/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kolvex {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The host as its users start it, with delays shortened a hundredfold.
class Host : public testing::HostProcess {
public:
    Host(std::filesystem::path const& store, std::filesystem::path const& home)
        : HostProcess(KOLVEX_TEST_HOST, store, home, 0.01)
    {
    }
};

class TestHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto db = cache::open_db(store());
        ASSERT_TRUE(db.has_value()) << db.error().message;
        ASSERT_TRUE(cache::set_setting(*db.value(), "last_cached_count", "12").has_value());
        ASSERT_TRUE(cache::set_setting(*db.value(), "last_synced_at", "1700000000000").has_value());
    }
    std::filesystem::path store() const { return m_dir.path() / "velmora.db"; }
    std::filesystem::path home() const { return m_dir.path(); }

    testing::TempDir m_dir;
};

TEST_F(TestHostTest, AnswersCommandsOverStdioFromTheRealCore)
{
    Host host(store(), home());
    EXPECT_EQ(host.call(1, "get_connectivity"), Json::parse(R"({"id":1,"ok":true,"value":{"online":true,"since":0}})"));
    // Start-up state came from the store it was given.
    auto status = host.call(2, "get_sync_status");
    EXPECT_EQ(status["value"]["cachedCount"], 12);
    EXPECT_EQ(status["value"]["lastSyncedAt"], 1700000000000);
    EXPECT_EQ(host.call(3, "get_config_x"), Json::parse(R"({"id":3,"ok":false,"error":"Command get_config_x not found"})"));
    EXPECT_EQ(host.call(4, "get_recent_issues", { { "limit", -1 } })["ok"], false);
    // The application add-on's version, as the shell answers it to the pages.
    EXPECT_EQ(host.call(6, "plugin:app|version"), Json({ { "id", 6 }, { "ok", true }, { "value", std::string(kolvex::app_version) } }));

    // A line that is not a request is answered, not fatal.
    host.send("this is not json");
    auto reply = host.next_reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["id"], nullptr);
    EXPECT_EQ((*reply)["ok"], false);
    EXPECT_EQ(host.call(5, "get_connectivity")["ok"], true);

    // End of input shuts the core down and ends the process.
    EXPECT_EQ(host.close_input_and_wait(10s), 0);
}

// Lines are outside input: one nested without end or far too long is refused with a clear error,
// costs neither a crash nor the memory its size would fill, and the host goes on answering.
TEST_F(TestHostTest, NestingAndSizeOfALineAreBounded)
{
    Host host(store(), home());
    auto nested = [](std::size_t levels) {
        // The request object and "args" are two levels; the rest is arrays.
        return R"({"id":7,"cmd":"get_timer_state","args":{"x":)" + std::string(levels - 2, '[') + std::string(levels - 2, ']') + "}}";
    };
    struct Case {
        std::string line;
        std::string error; // empty: answered by the command
    };
    Case const cases[] = {
        { nested(64), "" },
        { nested(65), "invalid request: nested deeper than 64 levels" },
        { nested(60'000), "invalid request: nested deeper than 64 levels" },
        { R"({"id":7,"cmd":"get_timer_state","args":{"x":")" + std::string(4 * 1024 * 1024, 'a') + R"("}})",
            "invalid request: larger than 4194304 bytes" },
        { R"({"id":7,"cmd":"get_timer_state","args":{"x":")" + std::string(64 * 1024 * 1024, 'a') + R"("}})",
            "invalid request: larger than 4194304 bytes" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 60) + " (" + std::to_string(c.line.size()) + " bytes)");
        host.send(c.line);
        auto reply = host.next_reply();
        ASSERT_TRUE(reply.has_value()) << "the host is still there";
        if (c.error.empty()) {
            EXPECT_EQ((*reply)["ok"], true) << *reply;
        } else {
            EXPECT_EQ((*reply)["ok"], false);
            EXPECT_EQ((*reply)["error"], c.error);
        }
    }
    EXPECT_EQ(host.call(8, "get_connectivity")["ok"], true);
    // A 64 MiB line was read in a bounded buffer: the host never held anything near it.
    auto peak = host.peak_resident_kib();
    ASSERT_GT(peak, 0);
#if !defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the host's shadow memory and freed-memory quarantine make most of its
    // resident set, and the bound would measure them rather than the host.
    EXPECT_LT(peak, 48 * 1024) << "peak resident set in KiB";
#endif
}

// Issue rows whose record refuses a key given twice: the raw line's repeated key is seen even
// though the parsed object keeps one. Commands without such a rule take the value as before.
TEST_F(TestHostTest, ARepeatedKeyInAnIssueRowIsRefused)
{
    Host host(store(), home());
    host.send(R"({"id":1,"cmd":"upsert_issues_batch","args":{"issues":[)"
              R"({"issueKey":"A-1","issueId":"1","summary":"one"},)"
              R"({"issueKey":"A-2","issueId":"2","summary":"two","issueKey":"A-3"}]}})");
    auto reply = host.next_reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["ok"], false);
    EXPECT_EQ((*reply)["error"], "invalid args `issues` for command `upsert_issues_batch`: row 1: duplicate field `issueKey`");
    auto cached = host.call(2, "search_issues_cache", { { "query", "A-" } });
    EXPECT_EQ(cached["value"], Json::array()) << "nothing of the batch was stored";

    // A key outside the record's table may repeat; the batch is stored.
    host.send(R"({"id":3,"cmd":"upsert_issues_batch","args":{"issues":[)"
              R"({"issueKey":"A-1","issueId":"1","summary":"one","extra":1,"extra":2}]}})");
    reply = host.next_reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["ok"], true) << *reply;
    host.send(R"({"id":4,"cmd":"get_recent_issues","args":{"limit":1,"limit":2}})");
    reply = host.next_reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["ok"], true) << *reply;
}

TEST_F(TestHostTest, RunsTheTimerCommands)
{
    Host host(store(), home());
    EXPECT_EQ(host.call(1, "get_timer_state"), Json::parse(R"({"id":1,"ok":true,"value":{"isRunning":false,"issueKey":null,"issueId":null,"startedAt":null,"comment":null}})"));
    EXPECT_EQ(host.call(2, "start_timer", { { "issueKey", "ABC-1" }, { "issueId", "10001" }, { "startedAtMs", 1700000000000 }, { "comment", nullptr } }),
        Json::parse(R"({"id":2,"ok":true,"value":null})"));
    EXPECT_EQ(host.call(3, "get_timer_state"), Json::parse(R"({"id":3,"ok":true,"value":{"isRunning":true,"issueKey":"ABC-1","issueId":"10001","startedAt":1700000000000,"comment":null}})"));
    EXPECT_EQ(host.close_input_and_wait(10s), 0);

    // The timer was stored: a new host on the same store finds it running.
    Host again(store(), home());
    EXPECT_EQ(again.call(1, "get_timer_state")["value"]["issueKey"], "ABC-1");

    // quit_app stops the timer and asks the shell to exit, which ends the host.
    again.send(R"({"id":2,"cmd":"quit_app","args":{}})");
    bool exit_asked = false;
    while (auto line = again.next(10s)) {
        if (line->value("event", "") == "shell:exit")
            exit_asked = (*line)["payload"] == 0;
    }
    EXPECT_TRUE(exit_asked);
    EXPECT_EQ(again.close_input_and_wait(10s), 0);
}

// The tray is played by its label: a change of the time format is reported once, with the label the
// title loop would draw for the running timer in that format; setting the same format again is not.
TEST_F(TestHostTest, ReportsTheTrayLabelWhenTheTimeFormatChanges)
{
    Host host(store(), home());
    auto const asked_at = timer::now_unix_ms();
    auto started = asked_at - 3'725'000;
    ASSERT_EQ(host.call(1, "start_timer", { { "issueKey", "ABC-1" }, { "issueId", "10001" }, { "startedAtMs", started }, { "comment", nullptr } })["ok"], true);
    ASSERT_EQ(host.call(2, "set_widget_format", { { "format", "hm_long" } })["ok"], true);
    ASSERT_EQ(host.call(3, "set_widget_format", { { "format", "hm_long" } })["ok"], true);
    ASSERT_EQ(host.call(4, "set_widget_format", { { "format", "h_long" } })["ok"], true);
    // The label follows the reply: one more call reads it.
    ASSERT_EQ(host.call(5, "get_connectivity")["ok"], true);
    std::vector<Json> labels;
    for (auto const& event : host.events) {
        if (event.value("event", "") == "shell:tray-label")
            labels.push_back(event["payload"]);
    }
    // The run is 1h 02m 05s old when the calls begin and a little older (a loaded machine may take
    // seconds over them) when each label is drawn: any second in between is right.
    auto const answered_at = timer::now_unix_ms();
    auto drawn_within = [&](std::string const& label, bool with_seconds) {
        for (auto seconds = (asked_at - started) / 1000; seconds <= (answered_at - started) / 1000; ++seconds) {
            char text[32];
            if (with_seconds)
                std::snprintf(text, sizeof text, "%lldh %02lldm %02llds", static_cast<long long>(seconds / 3600),
                    static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
            else
                std::snprintf(text, sizeof text, "%lldh %02lldm", static_cast<long long>(seconds / 3600),
                    static_cast<long long>(seconds / 60 % 60));
            if (label.ends_with(text))
                return true;
        }
        return false;
    };
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0]["format"], 2);
    EXPECT_TRUE(labels[0]["label"].get<std::string>().starts_with("  ABC-1")) << labels[0];
    EXPECT_TRUE(drawn_within(labels[0]["label"].get<std::string>(), true)) << labels[0];
    EXPECT_EQ(labels[1]["format"], 3);
    EXPECT_TRUE(drawn_within(labels[1]["label"].get<std::string>(), false)) << labels[1];
    EXPECT_EQ(host.close_input_and_wait(10s), 0);
}

}
}
