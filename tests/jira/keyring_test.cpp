// The secret store against the real desktop keyring: gnome-keyring on a private session bus,
// started by scripts/with-session-bus around this binary. A missing secret service is a failure
// here, never a skip.
#include "jira/config.hpp"
#include "jira/secret_store.hpp"
#include "support/temp_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace kolvex::jira;

TEST(Keyring, LibsecretStoreLooksUpReplacesAndClears)
{
    // getenv gives a null pointer when the variable is unset, so this stops the test before a
    // store is made, with the message that tells how to run it.
    ASSERT_TRUE(std::getenv("DBUS_SESSION_BUS_ADDRESS")) << "no session bus: run under scripts/with-session-bus";
    auto store = make_libsecret_store();
    // The process id keeps runs that share one session bus from overwriting or clearing each
    // other's entry.
    std::string key = "kolvex-test-" + std::to_string(::getpid());

    // The value holds a space and the two UTF-8 bytes of é, so the lookup below shows that
    // non-ASCII text comes back byte for byte.
    auto stored = store->store(key, "Kolvex test secret", "first \xC3\xA9 token");
    ASSERT_TRUE(stored.has_value()) << stored.error();
    auto found = store->lookup(key);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(*found, std::optional<std::string>("first \xC3\xA9 token"));

    ASSERT_TRUE(store->store(key, "Kolvex test secret", "second").has_value());
    EXPECT_EQ(*store->lookup(key), std::optional<std::string>("second"));

    ASSERT_TRUE(store->clear(key).has_value());
    // A lookup has two layers: the outer result says whether the keyring answered, the inner
    // optional whether it holds the secret. An absent secret is therefore a good result around an
    // empty optional.
    auto gone = store->lookup(key);
    ASSERT_TRUE(gone.has_value()) << gone.error();
    EXPECT_FALSE(gone->has_value());
    EXPECT_TRUE(store->clear(key).has_value()) << "clearing an absent secret is no failure";
}

TEST(Keyring, SettingsRoundTripKeepsTheTokenInTheKeyringOnly)
{
    kolvex::testing::TempDir home;
    auto path = home.path() / ".config" / "velmora" / "config.toml";
    auto store = make_libsecret_store();

    auto saved = JiraConfig::save_to(path, *store, "https://example.atlassian.net/", "me@example.com", "secret-token", 42.5, "EUR");
    ASSERT_TRUE(saved.has_value()) << saved.error().text();
    auto loaded = JiraConfig::load_from(path, *store);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
    EXPECT_EQ(loaded->api_token, "secret-token");
    // The address was saved with a trailing slash and must come back without it.
    EXPECT_EQ(loaded->jira_base_url, "https://example.atlassian.net");

    // Asking the store directly shows that the token lies under the shared key, whatever load_from
    // does to find it.
    auto in_keyring = store->lookup(API_TOKEN_SECRET_KEY);
    ASSERT_TRUE(in_keyring.has_value());
    EXPECT_EQ(*in_keyring, std::optional<std::string>("secret-token"));

    // Removal has to take both halves, the file and the keyring entry. Loading afterwards must be
    // an error, not a config filled with defaults.
    ASSERT_TRUE(JiraConfig::remove_at(path, *store).has_value());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(store->lookup(API_TOKEN_SECRET_KEY)->has_value());
    EXPECT_TRUE(JiraConfig::load_from(path, *store).is_error());
}
