#pragma once
// A fake Jira site with one user (who may have avatar pictures) and one issue, an application with
// an open store and an in-memory secret store in a temporary home, and the dispatcher.

#include "host/dispatcher.hpp"
#include "fakes/jira/fake_jira.hpp"
#include "fakes/jira/model.hpp"
#include "jira/secret_store.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kolvex::testing {

class ConfigFixture : public ::testing::Test {
protected:
    static constexpr char const* my_account = "acc-me";
    static constexpr char const* my_email = "me@example.com";
    static constexpr char const* my_token = "tok-me-secret";

    void SetUp() override
    {
        t.open_store();
        t.app.secrets = secrets;
        model.add_user({ .account_id = my_account, .display_name = "Mia Example", .email_address = my_email, .login_email = my_email, .api_token = my_token, .avatar_urls = avatar_urls() });
        model.add_issue({ .id = "10001", .key = "P-1", .fields = Json { { "summary", "First" } }, .updated_ms = 1 });
        model.install(server);
    }

    // The user's avatar addresses; none unless a test says otherwise.
    virtual Json avatar_urls() { return Json::object(); }

    Json settings(std::string base_url, std::string email = my_email, std::string token = my_token)
    {
        return { { "baseUrl", std::move(base_url) }, { "email", std::move(email) }, { "apiToken", std::move(token) } };
    }

    commands::CmdResult call(std::string_view name, Json args = Json::object()) { return dispatcher.call(name, args); }

    // Stores a connection to the fake site (the token given, mine by default).
    void connect(std::string token = my_token)
    {
        auto saved = call("save_config", settings(server.base_url(), my_email, std::move(token)));
        ASSERT_TRUE(saved.has_value()) << saved.error();
        sink().clear();
        t.shell.tray_visible = false;
    }

    RecordingSink& sink() { return t.sink; }

    TempHome home;
    std::shared_ptr<jira::MemorySecretStore> secrets = std::make_shared<jira::MemorySecretStore>();
    TestApp t;
    host::Dispatcher dispatcher { t.app };
    fake::FakeJiraModel model;
    fake::FakeJira server;
};

} // namespace kolvex::testing
