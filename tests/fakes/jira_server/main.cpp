// fake-jira: the fake Jira site as a process, for end-to-end runs of the whole program.
//
//   fake-jira PORT SEED.json
//
// Serves plain http on 127.0.0.1:PORT (0 picks a free port) and prints one line,
// "fake-jira listening on http://127.0.0.1:<port>", once it accepts requests. Runs until SIGINT,
// SIGTERM, or until the process that started it ends.
//
// Seed file (JSON; every top-level key optional):
//   {
//     "users": [                      // who may sign in; the first is usually the one the app uses
//       { "accountId": "acc-1", "displayName": "Ann",
//         "emailAddress": "ann@example.com",     // shown by /myself; also the login e-mail
//         "loginEmail": "ann@example.com",       // optional: a login e-mail other than the shown one
//         "apiToken": "secret",                  // Basic credentials are loginEmail:apiToken
//         "avatarUrls": { "48x48": "{base}/avatar/48" } }  // "{base}": the site's own address
//     ],
//     "issues": [
//       { "id": "10001", "key": "ABC-1",
//         "updatedMs": 1714987800000,            // orders "ORDER BY updated DESC"; "-14d" is from now
//         "fields": { "summary": "Fix login", "status": {"statusCategory": {"key": "indeterminate"}},
//                     "priority": {"name": "High"}, "assignee": {"accountId": "acc-1"},
//                     "parent": {"key": "ABC-0", "fields": {"summary": "Epic", "issuetype": {"name": "Epic"}}},
//                     "issuetype": {"name": "Task"}, "timespent": 3600, "customfield_10014": "ABC-0" },
//         "rawJson": "{...}" }                   // optional: served verbatim instead (malformed cases)
//     ],
//     "worklogs": [
//       { "id": "20001",                         // optional: numbered from 20001 up when absent
//         "issue": "ABC-1",                      // the issue's key or id
//         "author": "acc-1",                     // optional: absent, the worklog is served without one
//         "started": "2024-05-06T09:30:00.000+0200", "timeSpentSeconds": 3600,
//         "commentText": "plain text" }          // or "comment": { a comment document }
//     ],
//     "avatars": [ { "path": "/avatar/48", "contentType": "image/png", "base64": "iVBORw0KGgo=" } ],
//     "searchPageCap": 100,                      // issues a search page holds at most
//     "worklogPageCap": 5000,                    // worklogs a list page holds at most
//     "unknownKeysFail": false                   // "issuekey in (...)" with an unknown key gives 400
//   }
// Every "{base}" in the file is replaced by the site's address ("http://127.0.0.1:<port>") first.
//
// Besides Jira's routes it answers two of its own, without credentials, for scripts that check what
// the program sent: GET /_fake/requests (the request log as JSON: method, target, headers, body) and
// GET /_fake/worklogs (every worklog the site holds). Neither is logged.

#include "fakes/jira/fake_jira.hpp"
#include "fakes/jira/model.hpp"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <sstream>
#include <sys/prctl.h>

using namespace kolvex;
using namespace kolvex::fake;

namespace {

int usage()
{
    std::cerr << "usage: fake-jira PORT SEED.json\n";
    return 2;
}

Json request_log(FakeJira const& server)
{
    Json log = Json::array();
    for (auto const& request : server.requests()) {
        if (request.raw_path.starts_with("/_fake/"))
            continue;
        Json headers = Json::array();
        for (auto const& [name, value] : request.headers)
            headers.push_back(Json::array({ name, value }));
        log.push_back(Json { { "method", request.method }, { "target", request.target }, { "headers", headers },
            { "body", request.body } });
    }
    return log;
}

Json worklog_list(FakeJiraModel const& model)
{
    Json list = Json::array();
    for (auto const& worklog : model.all_worklogs()) {
        Json item { { "id", worklog.id }, { "issueId", worklog.issue_id }, { "author", worklog.author_account_id },
            { "started", worklog.started }, { "timeSpentSeconds", worklog.time_spent_seconds } };
        if (worklog.comment)
            item["comment"] = *worklog.comment;
        list.push_back(std::move(item));
    }
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return usage();
    int port = 0;
    try {
        port = std::stoi(argv[1]);
    } catch (std::exception const&) {
        return usage();
    }
    if (port < 0 || port > 65535)
        return usage();

    std::ifstream file(argv[2]);
    if (!file) {
        std::cerr << "fake-jira: cannot read " << argv[2] << "\n";
        return 1;
    }
    std::stringstream text;
    text << file.rdbuf();

    // Signals are taken by sigwait below, never by a server thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A parent that dies (a crashed test script) takes the fake along.
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    FakeJiraModel model;
    try {
        FakeJira::Options options;
        options.port = port;
        FakeJira server(options);

        auto seed_text = text.str();
        for (auto at = seed_text.find("{base}"); at != std::string::npos; at = seed_text.find("{base}", at)) {
            seed_text.replace(at, 6, server.base_url());
            at += server.base_url().size();
        }
        auto seed = Json::parse(seed_text, nullptr, false);
        if (seed.is_discarded()) {
            std::cerr << "fake-jira: " << argv[2] << " is not valid JSON\n";
            return 1;
        }
        if (auto loaded = model.load_seed(seed); loaded.is_error()) {
            std::cerr << "fake-jira: " << loaded.error() << "\n";
            return 1;
        }
        server.route("GET", "/_fake/requests", [&](FakeRequest const&, std::smatch const&) {
            return FakeResponse::json(200, request_log(server));
        });
        server.route("GET", "/_fake/worklogs", [&](FakeRequest const&, std::smatch const&) {
            return FakeResponse::json(200, worklog_list(model));
        });
        model.install(server);

        std::cout << "fake-jira listening on " << server.base_url() << std::endl;

        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    } catch (std::exception const& error) {
        std::cerr << "fake-jira: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
