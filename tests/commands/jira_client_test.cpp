// The command layer's Jira client: settings read anew for every call, their failure as text.

#include "commands/jira_client.hpp"
#include "jira/config.hpp"
#include "jira/secret_store.hpp"
#include "support/jira_site.hpp"
#include "support/temp_env.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace kolvex;
using namespace kolvex::testing;

class JiraClientTest : public ::testing::Test {
protected:
    TempHome home;
    TestApp t;
    void SetUp() override { t.app.secrets = std::make_shared<jira::MemorySecretStore>(); }
};

TEST_F(JiraClientTest, WithoutSettingsTheTextIsAConfigError)
{
    auto client = commands::get_jira_client(t.app);
    ASSERT_TRUE(client.is_error());
    EXPECT_TRUE(client.error().starts_with("Config error: Cannot read ")) << client.error();
}

TEST_F(JiraClientTest, ASettingsFileWithoutARequiredKeyNamesIt)
{
    std::filesystem::create_directories(jira::config_path().parent_path());
    std::ofstream(jira::config_path()) << "jira_base_url = \"https://x.atlassian.net\"\n";
    auto client = commands::get_jira_client(t.app);
    ASSERT_TRUE(client.is_error());
    EXPECT_TRUE(client.error().starts_with("Config error: missing field `email`")) << client.error();
}

TEST_F(JiraClientTest, ANewConnectionIsUsedByTheVeryNextCall)
{
    connect_app(t.app, "https://first.atlassian.net/");
    EXPECT_EQ(commands::get_jira_client(t.app).value().base_url(), "https://first.atlassian.net");
    ASSERT_TRUE(jira::JiraConfig::save(*t.app.secrets, "https://second.atlassian.net", "b@example.com", "t2", std::nullopt,
        std::nullopt)
                    .has_value());
    auto client = commands::get_jira_client(t.app);
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ(client.value().base_url(), "https://second.atlassian.net");
    EXPECT_EQ(client.value().authorization(), "Basic YkBleGFtcGxlLmNvbTp0Mg==");
}
