/*
 * Sets up a fake Jira server with two users and three issues, and points an application context at
 * it by saving credentials in its secret store. The model is filled first and then installed on
 * the server.
 */
#include "support/jira_site.hpp"

#include "jira/config.hpp"
#include "jira/secret_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kolvex::testing {

namespace {

fake::FakeJira::Options options_for(int port)
{
    fake::FakeJira::Options options;
    options.port = port;
    options.stall_limit = std::chrono::milliseconds(3000);
    return options;
}

}

JiraSite::JiraSite(int port)
    : server(options_for(port))
{
    // This account's email and token are the ones tests can pass on to connect_app.
    model.add_user({ .account_id = my_account, .display_name = "Me", .email_address = my_email, .login_email = my_email, .api_token = my_token });
    model.add_user({ .account_id = colleague_account, .display_name = "Colleague", .email_address = "col@example.com", .login_email = "col@example.com", .api_token = "tok-col" });
    // The update times fall from 3 to 1, so P-1 is the most recently changed issue and P-3 the
    // oldest.
    model.add_issue({ .id = "10001", .key = "P-1", .fields = Json { { "summary", "First" } }, .updated_ms = 3 });
    model.add_issue({ .id = "10002", .key = "P-2", .fields = Json { { "summary", "Second" } }, .updated_ms = 2 });
    model.add_issue({ .id = "10003", .key = "P-3", .fields = Json { { "summary", "Third" } }, .updated_ms = 1 });
    model.install(server);
}

std::size_t JiraSite::count(std::string_view method) const
{
    auto log = server.requests();
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](auto const& r) { return r.method == method; }));
}

int port_of(std::string const& base_url)
{
    // Searching from the end passes over the colon of the scheme. Digits are read up to the first
    // other character, so ":8085/" gives 8085; a URL without a port makes stoi throw.
    return std::stoi(base_url.substr(base_url.rfind(':') + 1));
}

void connect_app(AppContext& app, std::string const& base_url, std::string const& api_token)
{
    // A store the test has already set is kept and written to.
    if (!app.secrets)
        app.secrets = std::make_shared<jira::MemorySecretStore>();
    auto saved = jira::JiraConfig::save(*app.secrets, base_url, JiraSite::my_email, api_token, std::nullopt, std::nullopt);
    // A failed assertion leaves only this function; the calling test continues.
    ASSERT_TRUE(saved.has_value()) << saved.error().text();
}

} // namespace kolvex::testing
