// The current user against the fake Jira: the avatar at 128 pixels with its fallback, the cached
// user for offline use, and the connectivity state each outcome leaves.

#include "cache/settings.hpp"
#include "commands/config_commands.hpp"
#include "commands/config_fixture.hpp"
#include "jira/client.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using kolvex::Json;
namespace cache = kolvex::cache;
namespace commands = kolvex::commands;
namespace fake = kolvex::fake;

namespace {

// "\x89PNG" and a little more: what a data URL of these bytes looks like is the client's business;
// the tests compare against the client's own encoding of the picture served.
std::string const small_png = std::string("\x89PNG\r\n\x1a\n", 8) + "small";
// The length 8 covers the signature bytes alone. The two pictures end differently, so their data
// URLs differ and a test can tell which one was fetched.
std::string const large_png = std::string("\x89PNG\r\n\x1a\n", 8) + "large-picture";

// Runs get_current_user against a fake site that lists avatar addresses but serves only the
// pictures a test registers. An outcome can show in four places: the reply, the stored settings,
// the account id held in the app, and the connectivity state. The tests vary the stored
// connection, the cached user and the online flag, and use different names for the cached and the
// real user so that the source of an answer is plain.
class CurrentUserTest : public kolvex::testing::ConfigFixture {
protected:
    // Both "/48" occurrences and the "s=48" of the address change for the larger picture.
    Json avatar_urls() override
    {
        // The base SetUp calls this while it builds the user. For the larger picture,
        // /av/48/u/48/me.png?s=48 becomes /av/128/u/128/me.png?s=128, which is the path the tests
        // register.
        return { { "16x16", server.base_url() + "/av/16/me.png?s=16" },
            { "48x48", server.base_url() + "/av/48/u/48/me.png?s=48" } };
    }

    // Returns nullopt for a missing key; a failed read returns the same but is also recorded as a
    // test failure.
    std::optional<std::string> setting(std::string_view key)
    {
        auto value = cache::get_setting(*t.app.db, key);
        EXPECT_TRUE(value.has_value());
        return value.has_value() ? value.value() : std::nullopt;
    }

    // Writes only to the store, not to the account id held in the app. Without an avatar the
    // stored one is left as it is, not deleted.
    void cache_user(std::string account, std::string name, std::optional<std::string> avatar)
    {
        ASSERT_TRUE(cache::set_setting(*t.app.db, "account_id", account).has_value());
        ASSERT_TRUE(cache::set_setting(*t.app.db, "user_display_name", name).has_value());
        if (avatar) {
            ASSERT_TRUE(cache::set_setting(*t.app.db, "user_avatar", *avatar).has_value());
        }
    }

    void go_offline() { t.app.connectivity.set(kolvex::Connectivity { false, 1 }); }
    bool online() { return t.app.connectivity.get().online; }

    // Compares the whole target with its query, so the 48 and 128 pixel addresses are counted
    // apart.
    std::size_t requests_to(std::string const& target)
    {
        std::size_t n = 0;
        for (auto const& request : server.requests())
            n += request.target == target;
        return n;
    }

    // This makes a real request to the fake site, which the server records. Tests that count
    // requests afterwards must call clear_requests first. The fallback text is no data URL, so a
    // failed fetch cannot pass for a picture.
    std::string data_url_of_served(std::string const& path)
    {
        // The data URL the client makes of what the fake serves at `path`.
        auto client = kolvex::jira::JiraClient(server.base_url(), my_email, my_token);
        return client.fetch_avatar_base64(server.base_url() + path).value_or("(nothing)");
    }
};

TEST_F(CurrentUserTest, OnlineUserWithTheLargerAvatarIsStoredForLater)
{
    // Both sizes are available, so taking the larger one is a choice and not the only way out.
    model.add_avatar("/av/128/u/128/me.png?s=128", large_png, "image/png");
    model.add_avatar("/av/48/u/48/me.png?s=48", small_png, "image/png");
    connect();
    auto expected_avatar = data_url_of_served("/av/128/u/128/me.png?s=128");
    // Makes sure the expected value is a real picture; otherwise the comparisons below would rest
    // on the helper's fallback text.
    ASSERT_EQ(expected_avatar.rfind("data:image/png;base64,", 0), 0u);
    server.clear_requests();

    auto result = call("get_current_user");
    ASSERT_TRUE(result.has_value()) << result.error();
    // Comparing the dumped text fixes the order of the keys as well as their values.
    EXPECT_EQ(result.value().dump(),
        R"({"accountId":"acc-me","displayName":"Mia Example","avatarDataUrl":")" + expected_avatar + R"("})");
    EXPECT_EQ(requests_to("/av/128/u/128/me.png?s=128"), 1u);
    // Once the larger picture has arrived, the address as received is not asked for at all.
    EXPECT_EQ(requests_to("/av/48/u/48/me.png?s=48"), 0u);
    EXPECT_EQ(setting("account_id"), "acc-me");
    EXPECT_EQ(setting("user_display_name"), "Mia Example");
    EXPECT_EQ(setting("user_avatar"), expected_avatar);
    // The account id is kept twice, in the store for later runs and in the app's memory for the
    // present one.
    EXPECT_EQ(t.app.account_id.get(), "acc-me");
    EXPECT_TRUE(online());
    EXPECT_EQ(commands::cached_current_user(*t.app.db), (commands::CurrentUser { "acc-me", "Mia Example", expected_avatar }));
}

TEST_F(CurrentUserTest, TheAvatarAsReceivedIsTheFallback)
{
    // Only the 48 pixel picture is registered, so the request for 128 pixels finds nothing and the
    // client has to fall back.
    model.add_avatar("/av/48/u/48/me.png?s=48", small_png, "image/png");
    connect();
    auto expected_avatar = data_url_of_served("/av/48/u/48/me.png?s=48");
    server.clear_requests();
    auto result = call("get_current_user");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result.value()["avatarDataUrl"], Json(expected_avatar));
    EXPECT_EQ(requests_to("/av/128/u/128/me.png?s=128"), 1u); // tried first, not there
    EXPECT_EQ(requests_to("/av/48/u/48/me.png?s=48"), 1u);
    EXPECT_EQ(setting("user_avatar"), expected_avatar);
}

TEST_F(CurrentUserTest, NoPictureKeepsTheEarlierAvatarButRepliesNull)
{
    // No picture is registered at all, so neither address yields one. The reply says null, the
    // account and name are overwritten, and the stored avatar is not touched.
    connect();
    cache_user("acc-old", "Old Name", "data:image/png;base64,b2xk");
    auto result = call("get_current_user");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result.value().dump(), R"({"accountId":"acc-me","displayName":"Mia Example","avatarDataUrl":null})");
    EXPECT_EQ(setting("account_id"), "acc-me");
    EXPECT_EQ(setting("user_display_name"), "Mia Example");
    EXPECT_EQ(setting("user_avatar"), "data:image/png;base64,b2xk");
}

TEST_F(CurrentUserTest, OfflineWithACachedUserAsksNobody)
{
    connect();
    // The cached account differs from the fake site's acc-me, so the reply shows that it came from
    // the store.
    cache_user("acc-cached", "Cached Name", std::nullopt);
    go_offline();
    server.clear_requests();
    auto result = call("get_current_user");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result.value().dump(), R"({"accountId":"acc-cached","displayName":"Cached Name","avatarDataUrl":null})");
    EXPECT_EQ(server.request_count(), 0u);
    // An answer from the cache also sets the account id in the app's memory, just as an answer
    // from Jira does.
    EXPECT_EQ(t.app.account_id.get(), "acc-cached");
    EXPECT_FALSE(online());
}

TEST_F(CurrentUserTest, OfflineWithoutACachedUserAsksJiraAndGoesOnline)
{
    connect();
    // Being offline alone does not stop the request; it takes a cached user as well. With none
    // stored the site is asked, and its answer turns the state to online with one event.
    go_offline();
    auto result = call("get_current_user");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result.value()["accountId"], Json("acc-me"));
    EXPECT_TRUE(online());
    EXPECT_EQ(sink().count("connectivity-changed"), 1u);
}

TEST_F(CurrentUserTest, AnApiErrorIsReportedEvenWithACachedUserAndMeansOnline)
{
    // Saving does not reject the wrong token, so the refusal comes only when the user is asked
    // for.
    connect("wrong-token");
    cache_user("acc-cached", "Cached Name", std::nullopt);
    go_offline();
    // Without the account id there is no cached user, even though the name is still stored. That
    // closes the offline shortcut and sends the request out.
    ASSERT_TRUE(cache::delete_setting(*t.app.db, "account_id").has_value()); // asks Jira
    auto result = call("get_current_user");
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().rfind("API error (401): ", 0), 0u) << result.error();
    // A 401 is still an answer from the site, so it proves the connection works.
    EXPECT_TRUE(online());

    // Online with a cached user: still the error.
    cache_user("acc-cached", "Cached Name", std::nullopt);
    auto again = call("get_current_user");
    ASSERT_TRUE(again.is_error());
    EXPECT_EQ(again.error().rfind("API error (401): ", 0), 0u);
    // The failed call did not take over the cached account id.
    EXPECT_EQ(t.app.account_id.get(), std::nullopt);
}

TEST_F(CurrentUserTest, ANetworkFailureAnswersTheCachedUserAndMeansOffline)
{
    std::string const unreachable = fake::refused_base_url();
    ASSERT_TRUE(call("save_config", settings(unreachable)).has_value());
    // With nothing cached there is no user to fall back on, so the network error itself is
    // returned, and the state goes offline.
    auto without = call("get_current_user");
    ASSERT_TRUE(without.is_error());
    EXPECT_EQ(without.error().rfind("HTTP error: ", 0), 0u) << without.error();
    EXPECT_FALSE(online());

    cache_user("acc-cached", "Cached Name", "data:image/png;base64,eA==");
    // The first failure left the state offline, where a cached user is answered without any
    // request. Setting it online again forces a second attempt, so the cached reply comes from the
    // failure path, and the offline state checked below is newly set.
    t.app.connectivity.set(kolvex::Connectivity { true, 0 });
    auto with = call("get_current_user");
    ASSERT_TRUE(with.has_value()) << with.error();
    EXPECT_EQ(with.value().dump(),
        R"({"accountId":"acc-cached","displayName":"Cached Name","avatarDataUrl":"data:image/png;base64,eA=="})");
    EXPECT_FALSE(online());
    EXPECT_EQ(t.app.account_id.get(), "acc-cached");
}

TEST_F(CurrentUserTest, WithoutAStoredConnectionTheSettingsErrorWinsOverTheCache)
{
    // A cached user and an offline state would be enough for an answer if a connection were
    // stored, as an earlier test shows. The error here means that the settings are read before
    // that shortcut is taken.
    cache_user("acc-cached", "Cached Name", std::nullopt);
    go_offline();
    auto result = call("get_current_user");
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().rfind("Config error: ", 0), 0u) << result.error();
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(CurrentUserTest, CachedUserNeedsAnAccountId)
{
    EXPECT_EQ(commands::cached_current_user(*t.app.db), std::nullopt);
    ASSERT_TRUE(cache::set_setting(*t.app.db, "user_display_name", "Name only").has_value());
    EXPECT_EQ(commands::cached_current_user(*t.app.db), std::nullopt);
    ASSERT_TRUE(cache::set_setting(*t.app.db, "account_id", "acc").has_value());
    ASSERT_TRUE(cache::delete_setting(*t.app.db, "user_display_name").has_value());
    // The two keys are not equal: without an account id there is no user, but without a name the
    // user is returned with an empty one.
    EXPECT_EQ(commands::cached_current_user(*t.app.db), (commands::CurrentUser { "acc", "", std::nullopt }));
}

} // namespace
