#pragma once
// A fake Jira site with the users and issues most suites need, and the helper that points an
// application at it (settings file in the temporary HOME, token in the app's in-memory secret
// store).

#include "fakes/jira/fake_jira.hpp"
#include "fakes/jira/model.hpp"
#include "state/app_context.hpp"

#include <string>

namespace kolvex::testing {

struct JiraSite {
    static constexpr char const* my_account = "acc-me";
    static constexpr char const* my_email = "me@example.com";
    static constexpr char const* my_token = "tok-me";
    static constexpr char const* colleague_account = "acc-col";

    // Serves on `port` (0: any free port). Users: me and a colleague; issues P-1 (10001), P-2
    // (10002), P-3 (10003).
    explicit JiraSite(int port = 0);

    std::string base_url() const { return server.base_url(); }
    std::size_t count(std::string_view method) const;

    fake::FakeJiraModel model;
    fake::FakeJira server;
};

// The port of an address "http://127.0.0.1:PORT".
int port_of(std::string const& base_url);

// Gives the app an in-memory secret store (when it has none) and saves a connection to `base_url`
// as me, with my token or `api_token` (a revoked one, say). HOME must already point at a temporary
// folder.
void connect_app(AppContext& app, std::string const& base_url, std::string const& api_token = JiraSite::my_token);

} // namespace kolvex::testing
