#pragma once
// One application with a temporary store and HOME, short delays, a pinned clock and (when started)
// a fake Jira site it is connected to, for the worklog reads and the range revalidation. Commands
// go through the Dispatcher, as the pages' calls do.

#include "host/dispatcher.hpp"
#include "cache/db.hpp"
#include "cache/queue.hpp"
#include "cache/worklogs.hpp"
#include "jira/worklog_records.hpp"
#include "support/jira_site.hpp"
#include "support/temp_env.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace kolvex::testing {

class WorklogReadTest : public ::testing::Test {
protected:
    // 1'700'000'000'000 ms, the manual clock's start, is 2023-11-14T22:13:20Z.
    static constexpr char const* START_DATE = "2023-11-01";
    static constexpr char const* END_DATE = "2023-11-30";
    static constexpr char const* KEY = "2023-11-01..2023-11-30";
    static constexpr std::int64_t START_MS = 1'698'796'800'000; // 2023-11-01T00:00:00Z
    static constexpr std::int64_t END_MS = 1'701'388'799'999; // 2023-11-30T23:59:59.999Z

    static TestApp::Options options()
    {
        TestApp::Options o;
        o.timings.jira_connect_timeout = std::chrono::milliseconds(1000);
        o.timings.jira_request_timeout = std::chrono::milliseconds(2000);
        // Room for six worklog requests at once beside the other blocking work.
        o.blocking_threads = 8;
        return o;
    }

    void SetUp() override { t.open_store(); }

    JiraSite& start_site(int port = 0)
    {
        site = std::make_unique<JiraSite>(port);
        connect_app(t.app, site->base_url());
        return *site;
    }

    // Points the app at an address where nothing listens.
    void connect_refused() { connect_app(t.app, fake::refused_base_url()); }

    cache::Db& db() { return *t.app.db; }

    host::CmdResult call(std::string_view name, Json args) { return dispatcher.call(name, args); }

    // The answer of a call that must succeed.
    Json ok(std::string_view name, Json args)
    {
        auto result = call(name, args);
        EXPECT_TRUE(result.has_value()) << name << ": " << (result.is_error() ? result.error() : "");
        return result.has_value() ? result.value() : Json();
    }

    Json range_args(bool force = false) const
    {
        return Json { { "startDate", START_DATE }, { "endDate", END_DATE }, { "startMs", START_MS },
            { "endMs", END_MS }, { "forceFresh", force } };
    }

    // An issue on the site, with fields as Jira serves them.
    void add_issue(std::string const& key, std::string const& id, Json fields = Json::object(), std::int64_t updated = 0)
    {
        if (!fields.contains("summary"))
            fields["summary"] = "Summary of " + key;
        site->model.add_issue({ .id = id, .key = key, .fields = std::move(fields), .updated_ms = updated });
    }

    // A worklog of mine on the site.
    std::string add_worklog(std::string const& issue_id, std::string const& started, std::uint64_t seconds,
        std::optional<Json> comment = std::nullopt)
    {
        return site->model.add_worklog({ .id = {}, .issue_id = issue_id, .author_account_id = JiraSite::my_account, .started = started, .time_spent_seconds = seconds, .comment = std::move(comment) });
    }

    std::size_t requests_to(std::string_view method, std::string_view path_part) const
    {
        auto log = site->server.requests();
        return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](fake::FakeRequest const& r) {
            return r.method == method && r.raw_path.find(path_part) != std::string::npos;
        }));
    }
    std::size_t worklog_gets() const { return requests_to("GET", "/worklog"); }
    std::size_t searches() const { return requests_to("POST", "/search/jql"); }

    bool online() { return t.app.connectivity.get().online; }

    // Members in this order: the site outlives the app's tasks, which may still be talking to it.
    TempHome home;
    std::unique_ptr<JiraSite> site;
    TestApp t { options() };
    host::Dispatcher dispatcher { t.app };
};

// A worklog as Jira lists it.
inline jira::WorklogEntry worklog_entry(std::string id, std::string issue_id, std::string started, std::uint64_t seconds,
    std::string author = JiraSite::my_account)
{
    return jira::WorklogEntry { .id = std::move(id), .issue_id = std::move(issue_id), .author = { std::move(author), {} }, .started = std::move(started), .time_spent_seconds = seconds, .comment = std::nullopt };
}

// Standard error of a block of code, background tasks included (they write while it is captured).
class StderrCapture {
public:
    StderrCapture() { ::testing::internal::CaptureStderr(); }
    ~StderrCapture()
    {
        if (!m_taken)
            (void)::testing::internal::GetCapturedStderr();
    }
    std::string take()
    {
        m_taken = true;
        return ::testing::internal::GetCapturedStderr();
    }

private:
    bool m_taken { false };
};

// The lines of `text` that contain `part`.
inline std::vector<std::string> lines_with(std::string const& text, std::string_view part)
{
    std::vector<std::string> found;
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        auto line = text.substr(begin, end - begin);
        if (line.find(part) != std::string::npos)
            found.push_back(line);
        begin = end + 1;
    }
    return found;
}

} // namespace kolvex::testing
