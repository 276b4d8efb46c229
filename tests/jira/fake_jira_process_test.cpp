// The fake-jira executable with the example seed, driven by the real client as an end-to-end run
// would drive it.

#include "jira/client.hpp"
#include "jira/records.hpp"
#include "jira/worklog_records.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace kolvex;
using namespace kolvex::jira;

namespace {

// A started fake-jira process; its first output line gives the address.
class FakeJiraProcess {
public:
    explicit FakeJiraProcess(std::string const& seed)
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string exe = FAKE_JIRA_EXE;
        std::vector<char*> argv { exe.data(), const_cast<char*>("0"), const_cast<char*>(seed.c_str()), nullptr };
        if (posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_out = fdopen(out[0], "r");
        char line[256] = {};
        if (m_out && fgets(line, sizeof line, m_out))
            m_first_line = line;
    }

    ~FakeJiraProcess()
    {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGTERM);
            (void)wait_exit();
        }
        if (m_out)
            fclose(m_out);
    }

    std::string const& first_line() const { return m_first_line; }
    std::string base_url() const
    {
        constexpr std::string_view prefix = "fake-jira listening on ";
        if (!m_first_line.starts_with(prefix))
            return {};
        auto url = m_first_line.substr(prefix.size());
        while (!url.empty() && (url.back() == '\n' || url.back() == '\r'))
            url.pop_back();
        return url;
    }

    void terminate() { kill(m_pid, SIGTERM); }

    // The exit code, or -1 when it did not exit normally.
    int wait_exit()
    {
        int status = 0;
        if (waitpid(m_pid, &status, 0) != m_pid)
            return -1;
        m_exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid { -1 };
    FILE* m_out { nullptr };
    std::string m_first_line;
    bool m_exited { false };
};

TEST(FakeJiraProcess, ServesTheSeedUntilTerminated)
{
    FakeJiraProcess process(FAKE_JIRA_SEED);
    auto base = process.base_url();
    ASSERT_FALSE(base.empty()) << process.first_line();
    // The client goes before the process is told to stop, so no kept-alive connection holds it.
    auto client_holder = std::make_unique<JiraClient>(base, "ann@example.com", "secret");
    auto& client = *client_holder;

    auto me = client.get_myself();
    ASSERT_TRUE(me) << me.error().text();
    EXPECT_EQ(me->display_name, "Ann Example");
    ASSERT_TRUE(me->avatar_urls.contains("48x48"));
    EXPECT_EQ(me->avatar_urls.at("48x48"), base + "/avatar/48");
    EXPECT_EQ(client.fetch_avatar_base64(me->avatar_urls.at("48x48")), "data:image/png;base64,iVBORw0KGgo=");

    auto open = client.search_issues("assignee = currentUser() AND statusCategory != Done ORDER BY updated DESC", 7);
    ASSERT_TRUE(open) << open.error().text();
    ASSERT_EQ(open->size(), 1u);
    EXPECT_EQ((*open)[0].fields.customfield_10014, EpicLinkField::Key("KOL-3"));

    auto created = client.post_worklog("KOL-2", 1'715'068'800'000, 1800, std::string("Outline"));
    ASSERT_TRUE(created) << created.error().text();
    auto listed = client.get_worklogs("KOL-2");
    ASSERT_TRUE(listed) << listed.error().text();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].started, "2024-05-07T08:00:00.000+0000");

    // The fake's own view for scripts: what it holds and what it was sent.
    auto worklogs = client.fetch({ Method::Get, base + "/_fake/worklogs", {}, std::nullopt, std::nullopt, false });
    ASSERT_TRUE(worklogs) << worklogs.error().text();
    EXPECT_EQ(Json::parse(worklogs->body).size(), 2u);
    auto requests = client.fetch({ Method::Get, base + "/_fake/requests", {}, std::nullopt, std::nullopt, false });
    ASSERT_TRUE(requests) << requests.error().text();
    auto log = Json::parse(requests->body);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[3]["method"], "POST");
    EXPECT_EQ(log[3]["target"], "/rest/api/3/issue/KOL-2/worklog");
    EXPECT_EQ(log[3]["body"], Json(make_create_worklog_body(1'715'068'800'000, 1800, std::string("Outline")).to_json().dump()));

    client_holder.reset();
    process.terminate();
    EXPECT_EQ(process.wait_exit(), 0);
}

TEST(FakeJiraProcess, RefusesABadSeed)
{
    auto path = std::filesystem::temp_directory_path() / ("fake-jira-bad-seed-" + std::to_string(getpid()) + ".json");
    std::ofstream(path) << R"({"worklogs":[{"issue":"NOPE-1","author":"a","started":"s","timeSpentSeconds":1}]})";
    FakeJiraProcess process(path.string());
    EXPECT_EQ(process.first_line(), "");
    EXPECT_EQ(process.wait_exit(), 1);
    std::filesystem::remove(path);
}

} // namespace
