// Error reports as the error-reporting service receives them: an ingestion fake on loopback (the
// fake Jira's HTTP server with the envelope route) takes the client's posts, directly and from
// whole helper processes that log, crash and start again.

#include "fakes/jira/fake_jira.hpp"
#include "shell/desktop_session.hpp"
#include "support/temp_env.hpp"
#include "telemetry/client.hpp"
#include "telemetry/crash.hpp"
#include "telemetry/tracing.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace kolvex::telemetry {
namespace {

using namespace std::chrono_literals;
using Plain = nlohmann::json;

// The fake service: every envelope posted to project 42 is answered 200 unless a test injects
// something else.
struct Ingestion {
    Ingestion()
    {
        server.route("POST", "/api/42/envelope/", [](fake::FakeRequest const&, std::smatch const&) {
            return fake::FakeResponse::json(200, Json { { "id", "ok" } });
        });
    }
    std::string dsn() const
    {
        return "http://public-key@" + server.base_url().substr(std::string("http://").size()) + "/42";
    }
    // The events received, in order, read out of their envelopes.
    std::vector<Plain> events() const
    {
        std::vector<Plain> events;
        for (auto const& request : server.requests()) {
            auto first = request.body.find('\n');
            auto second = request.body.find('\n', first + 1);
            events.push_back(Plain::parse(request.body.substr(second + 1)));
        }
        return events;
    }
    fake::FakeJira server;
};

ClientOptions options_for(Ingestion const& ingestion)
{
    ClientOptions options;
    options.dsn = parse_dsn(ingestion.dsn()).value();
    return options;
}

TEST(Reporting, AnErrorEventCarriesTheReleaseTheEnvironmentAndTheLastHundredBreadcrumbs)
{
    Ingestion ingestion;
    ReportingClient client(options_for(ingestion));
    for (int i = 0; i < 130; ++i)
        client.add_breadcrumb(i % 2 ? spdlog::level::warn : spdlog::level::info, "kolvex", "crumb " + std::to_string(i));
    client.capture_error("kolvex", "refresh_cache failed: HTTP 500");
    ASSERT_TRUE(client.flush(10s));

    auto requests = ingestion.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-sentry-envelope");
    auto auth = requests[0].header("X-Sentry-Auth").value_or("");
    EXPECT_NE(auth.find("sentry_key=public-key"), std::string::npos) << auth;
    auto event = ingestion.events().at(0);
    EXPECT_EQ(event["release"], "1.0.9");
    EXPECT_EQ(event["environment"], "production");
    EXPECT_EQ(event["level"], "error");
    EXPECT_EQ(event["platform"], "native");
    EXPECT_EQ(event["message"]["formatted"], "refresh_cache failed: HTTP 500");
    EXPECT_EQ(event["event_id"].get<std::string>().size(), 32u);
    auto crumbs = event["breadcrumbs"]["values"];
    ASSERT_EQ(crumbs.size(), 100u);
    EXPECT_EQ(crumbs.front()["message"], "crumb 30");
    EXPECT_EQ(crumbs.back()["message"], "crumb 129");
    EXPECT_EQ(crumbs.back()["level"], "warning");
    // No personal data: nothing about the user or the machine's name.
    EXPECT_FALSE(event.contains("user"));
    EXPECT_FALSE(event.contains("server_name"));
    EXPECT_EQ(event["contexts"]["os"]["name"], "Linux");
}

TEST(Reporting, AskedToWaitTheClientHoldsItsEventsAndKeepsItsQueueBounded)
{
    Ingestion ingestion;
    ingestion.server.inject("POST", "/api/42/envelope/",
        fake::FakeResponse { .status = 429, .body = "{}", .headers = { { "Retry-After", "1" } } });
    auto options = options_for(ingestion);
    options.queue_capacity = 2;
    ReportingClient client(std::move(options));

    client.capture_error("kolvex", "first");
    ASSERT_TRUE(client.flush(10s));
    auto refused_at = std::chrono::steady_clock::now();
    ASSERT_EQ(ingestion.server.request_count(), 1u);
    EXPECT_EQ(client.dropped(), 1u) << "the refused event is not sent again";

    // While the wait lasts nothing is posted; the queue keeps two and drops the newest beyond.
    for (char const* text : { "second", "third", "fourth", "fifth" })
        client.capture_error("kolvex", text);
    EXPECT_EQ(client.dropped(), 3u);
    ASSERT_TRUE(client.flush(10s));
    EXPECT_GE(std::chrono::steady_clock::now() - refused_at, 900ms);
    auto events = ingestion.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1]["message"]["formatted"], "second");
    EXPECT_EQ(events[2]["message"]["formatted"], "third");
}

TEST(Reporting, ClosingWaitsAtMostItsLimitForAStalledService)
{
    Ingestion ingestion;
    ingestion.server.inject("POST", "/api/42/envelope/", fake::FakeResponse::stall());
    ReportingClient client(options_for(ingestion));
    client.capture_error("kolvex", "never answered");
    client.capture_error("kolvex", "still queued");
    auto started = std::chrono::steady_clock::now();
    client.close(300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(client.dropped(), 2u) << "the cut-off post and the queued event are not sent";
    client.capture_error("kolvex", "after the end");
    EXPECT_EQ(ingestion.server.request_count(), 1u);
}

// A transaction with a step under it, at information level under the filter `level`, for a
// client whose sampler draws `draw`; the envelopes the service then received.
std::vector<std::string> trace_once(Ingestion& ingestion, double draw, std::string_view level = "info",
    spdlog::level::level_enum span_level = spdlog::level::info)
{
    auto options = options_for(ingestion);
    options.trace_sampler = [draw] { return draw; };
    ReportingClient client(std::move(options));
    auto filter = make_reporting_logger("kolvex", parse_log_filter(level), &client);
    {
        auto transaction = start_transaction(&client, *filter, "get_worklog_range", "command", span_level);
        auto step = transaction.child("jira.search", "POST /rest/api/3/search/jql?api_token=SECRET-t");
        step.set_status("unavailable");
        step.finish();
        // A step of a level the filter leaves out is not recorded.
        EXPECT_FALSE(transaction.child("store.read", "rows", spdlog::level::debug).recorded());
    }
    EXPECT_TRUE(client.flush(10s));
    std::vector<std::string> bodies;
    for (auto const& request : ingestion.server.requests())
        bodies.push_back(request.body);
    ingestion.server.clear_requests();
    return bodies;
}

// One transaction in ten is sent, as a transaction envelope carrying its steps as spans; the
// sampler's draw decides (injected here).
TEST(Reporting, ASampledTransactionIsSentWithItsSpans)
{
    Ingestion ingestion;
    struct Case {
        double draw;
        bool sent;
    };
    for (auto const c : { Case { 0.0, true }, Case { 0.0999, true }, Case { 0.1, false }, Case { 0.5, false },
             Case { 0.999, false } }) {
        SCOPED_TRACE(c.draw);
        auto bodies = trace_once(ingestion, c.draw);
        ASSERT_EQ(bodies.size(), c.sent ? 1u : 0u);
        if (!c.sent)
            continue;
        auto const& body = bodies[0];
        auto first = body.find('\n');
        auto second = body.find('\n', first + 1);
        EXPECT_EQ(Plain::parse(body.substr(first + 1, second - first - 1))["type"], "transaction");
        auto event = Plain::parse(body.substr(second + 1));
        EXPECT_EQ(event["type"], "transaction");
        EXPECT_EQ(event["transaction"], "get_worklog_range");
        EXPECT_EQ(event["release"], "1.0.9");
        EXPECT_EQ(event["environment"], "production");
        auto const& trace = event["contexts"]["trace"];
        EXPECT_EQ(trace["op"], "command");
        EXPECT_EQ(trace["status"], "ok");
        EXPECT_EQ(trace["trace_id"].get<std::string>().size(), 32u);
        EXPECT_LE(event["start_timestamp"].get<double>(), event["timestamp"].get<double>());
        ASSERT_EQ(event["spans"].size(), 1u) << event;
        auto const& span = event["spans"][0];
        EXPECT_EQ(span["op"], "jira.search");
        EXPECT_EQ(span["description"], "POST /rest/api/3/search/jql?api_token=[Filtered]");
        EXPECT_EQ(span["status"], "unavailable");
        EXPECT_EQ(span["parent_span_id"], trace["span_id"]);
        EXPECT_EQ(span["trace_id"], trace["trace_id"]);
        EXPECT_EQ(span["span_id"].get<std::string>().size(), 16u);
        EXPECT_GE(span["start_timestamp"].get<double>(), event["start_timestamp"].get<double>());
    }
}

// Spans pass the level filter as log records do, and only from information up: a filter at
// "warn" (the default) or a debug span records nothing, whatever the sampler says.
TEST(Reporting, OnlySpansThatPassTheFilterAreTraced)
{
    Ingestion ingestion;
    EXPECT_EQ(trace_once(ingestion, 0.0, "warn").size(), 0u);
    EXPECT_EQ(trace_once(ingestion, 0.0, "trace", spdlog::level::debug).size(), 0u);
    EXPECT_EQ(trace_once(ingestion, 0.0, "kolvex=info").size(), 1u);
}

// ---- whole processes ------------------------------------------------------------------------

struct HelperRun {
    int status;
    std::string stderr_text;
};

HelperRun run_helper(std::string mode, std::vector<std::pair<std::string, std::string>> env)
{
    auto child = test::ChildProcess::spawn({ KOLVEX_TELEMETRY_HELPER, std::move(mode) }, env);
    if (!child)
        return { -1, "could not start the helper" };
    auto status = child->wait_exit(20s);
    return { status.value_or(-1), child->stderr_text() };
}

class ReportingProcess : public ::testing::Test {
protected:
    std::vector<std::pair<std::string, std::string>> env(std::optional<std::string> dsn, std::string level = "info")
    {
        std::vector<std::pair<std::string, std::string>> vars { { "XDG_STATE_HOME", state.path().string() },
            { "SPDLOG_LEVEL", level } };
        vars.emplace_back("SENTRY_DSN", dsn.value_or(ingestion.dsn()));
        return vars;
    }
    std::filesystem::path crash_dir() const { return state.path() / "com.velmora.app" / "crash"; }

    Ingestion ingestion;
    testing::TempDir state;
};

TEST_F(ReportingProcess, LogLinesBecomeOneEventWithBreadcrumbsAndNoSecret)
{
    auto run = run_helper("log", env(std::nullopt));
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    auto requests = ingestion.server.requests();
    ASSERT_EQ(requests.size(), 1u) << "one error line, one event, sent before the process ended";
    for (auto const& request : requests) {
        for (std::string_view secret : { "SECRET", "dXNlcjpTRUNSRVQtYmFzaWM" })
            EXPECT_EQ(request.body.find(secret), std::string::npos) << "a secret reached the service: " << request.body;
    }
    auto event = ingestion.events().at(0);
    EXPECT_EQ(event["release"], "1.0.9");
    EXPECT_EQ(event["environment"], "production");
    EXPECT_EQ(event["logger"], "kolvex");
    EXPECT_TRUE(event["message"]["formatted"].get<std::string>().starts_with("refresh_cache failed: GET /rest/api/3/myself?api_token=[Filtered]"))
        << event["message"];
    auto crumbs = event["breadcrumbs"]["values"];
    ASSERT_EQ(crumbs.size(), 100u);
    EXPECT_EQ(crumbs.back()["message"], "last warning: Authorization: [Filtered]");
    EXPECT_EQ(crumbs.front()["message"].get<std::string>().rfind("step 51 of the run", 0), 0u) << crumbs.front();
    // No crash, so no crash record is left behind.
    EXPECT_TRUE(!std::filesystem::exists(crash_dir()) || std::filesystem::is_empty(crash_dir()));
}

TEST_F(ReportingProcess, TheLevelFilterDecidesWhatBecomesABreadcrumb)
{
    // One invalid directive: the whole variable is ignored and "warn" applies, so the information
    // lines are dropped and the warning stays.
    auto run = run_helper("log", env(std::nullopt, "info,kolvex=loud"));
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    auto crumbs = ingestion.events().at(0)["breadcrumbs"]["values"];
    ASSERT_EQ(crumbs.size(), 1u) << crumbs;
    EXPECT_EQ(crumbs[0]["level"], "warning");
    // "off" for our logger: nothing at all.
    run = run_helper("log", env(std::nullopt, "kolvex=off"));
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(ingestion.server.request_count(), 1u);
}

TEST_F(ReportingProcess, AnEmptyAddressSendsNothingAndABadOneSaysSoOnce)
{
    auto run = run_helper("log", env(""));
    EXPECT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(run.stderr_text, "");
    run = run_helper("crash", env(""));
    EXPECT_EQ(run.status, 128 + SIGSEGV);
    EXPECT_FALSE(std::filesystem::exists(crash_dir())) << "no reporting, no crash record";

    for (std::string bad : { "ftp://key@127.0.0.1/42", "https://127.0.0.1/42", "not an address" }) {
        run = run_helper("log", env(bad));
        EXPECT_EQ(run.status, 0) << run.stderr_text;
        EXPECT_EQ(std::count(run.stderr_text.begin(), run.stderr_text.end(), '\n'), 1) << run.stderr_text;
        EXPECT_NE(run.stderr_text.find("error reporting is off"), std::string::npos) << run.stderr_text;
    }
    EXPECT_EQ(ingestion.server.request_count(), 0u);
}

TEST_F(ReportingProcess, ACrashIsRecordedAndSentAtTheNextStart)
{
    auto run = run_helper("crash", env(std::nullopt));
    EXPECT_EQ(run.status, 128 + SIGSEGV) << run.stderr_text;
    EXPECT_EQ(ingestion.server.request_count(), 0u) << "a crashing process sends nothing itself";
    ASSERT_TRUE(std::filesystem::exists(crash_dir()));
    ASSERT_FALSE(std::filesystem::is_empty(crash_dir())) << "the record was not written";

    run = run_helper("quiet", env(std::nullopt));
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    auto events = ingestion.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["level"], "fatal");
    EXPECT_EQ(events[0]["release"], "1.0.9");
    auto exception = events[0]["exception"]["values"][0];
    EXPECT_EQ(exception["type"], "SIGSEGV");
    EXPECT_EQ(exception["mechanism"]["handled"], false);
    EXPECT_FALSE(exception["stacktrace"]["frames"].empty());
    EXPECT_TRUE(std::filesystem::is_empty(crash_dir())) << "the record is sent once";

    run = run_helper("quiet", env(std::nullopt));
    EXPECT_EQ(ingestion.server.request_count(), 1u);
}

TEST_F(ReportingProcess, AnUncaughtExceptionIsSentBeforeTheProcessEnds)
{
    auto run = run_helper("throw", env(std::nullopt));
    EXPECT_EQ(run.status, 128 + SIGABRT) << run.stderr_text;
    auto events = ingestion.events();
    ASSERT_EQ(events.size(), 1u);
    auto exception = events[0]["exception"]["values"][0];
    EXPECT_EQ(exception["value"], "the helper gave up: api_token=[Filtered]");
    // It was sent already, so the next start has nothing to send.
    run = run_helper("quiet", env(std::nullopt));
    EXPECT_EQ(ingestion.server.request_count(), 1u);
}

}
}
