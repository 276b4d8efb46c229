// The Jira settings file in a temporary HOME, with the token in an in-memory secret store.
#include "jira/config.hpp"
#include "support/temp_env.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kolvex::jira;
namespace fs = std::filesystem;

namespace {

// Each test gets a new fixture, and so its own home folder and an empty secret store. Nothing
// saved by one test can be seen by another, and the user's real settings stay untouched.
class JiraSettings : public ::testing::Test {
protected:
    // The path is spelled out here instead of asking the code under test, so a changed location
    // makes the tests fail.
    fs::path path() const { return m_home.home() / ".config" / "velmora" / "config.toml"; }
    // A missing file gives an empty string and no failure. Checks that some text is absent would
    // then pass for the wrong reason, so make sure the save succeeded first.
    std::string file_text() const
    {
        std::ifstream in(path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // This writes the text as given, without the checks and escapes of a save. It creates the
    // folder because no save may have run yet, and the stream closes at the end of the statement,
    // so a load right after it sees the whole text.
    void write_file(std::string const& text) const
    {
        fs::create_directories(path().parent_path());
        std::ofstream(path(), std::ios::binary) << text;
    }

    kolvex::testing::TempHome m_home;
    MemorySecretStore m_secrets;
};

} // namespace

TEST_F(JiraSettings, PathFollowsHome)
{
    EXPECT_EQ(config_path(), path());
}

TEST_F(JiraSettings, MissingFileFailsToLoadAndDoesNotExist)
{
    auto loaded = JiraConfig::load(m_secrets);
    ASSERT_TRUE(loaded.is_error());
    EXPECT_TRUE(loaded.error().is_config());
    // The exact text matters, including the system's error number: 2 is ENOENT, the code for a
    // missing file.
    EXPECT_EQ(loaded.error().text(), "Config error: Cannot read " + path().string() + ": No such file or directory (os error 2)");
    // A missing file is a plain no here, not an error.
    EXPECT_FALSE(JiraConfig::exists(m_secrets));
}

TEST_F(JiraSettings, SaveWritesTheExactFormAndKeepsTheTokenOutOfTheFile)
{
    // Both trailing slashes are removed on saving. The rate 50.0 is written as 50 without a
    // fraction, and the load below must still give it back as 50.0.
    auto saved = JiraConfig::save(m_secrets, "https://example.atlassian.net//", "me@example.com", "tok-123", 50.0, "EUR");
    ASSERT_TRUE(saved.has_value()) << saved.error().text();
    EXPECT_EQ(file_text(),
        "jira_base_url = \"https://example.atlassian.net\"\n"
        "email = \"me@example.com\"\n"
        "hourly_rate = 50\n"
        "currency = \"EUR\"\n");
    // The outer result says whether the store could be asked; the optional inside says whether it
    // holds a token.
    EXPECT_EQ(*m_secrets.lookup(API_TOKEN_SECRET_KEY), std::optional<std::string>("tok-123"));

    struct stat info { };
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    // The mask leaves just the permission bits, and 0600 lets only the owner read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The temporary file of the atomic write is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(path().parent_path()), fs::directory_iterator()), 1);

    auto loaded = JiraConfig::load(m_secrets);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
    EXPECT_EQ(*loaded, (JiraConfig { "https://example.atlassian.net", "me@example.com", "tok-123", 50.0, "EUR" }));
    EXPECT_TRUE(JiraConfig::exists(m_secrets));
}

TEST_F(JiraSettings, OptionalValuesAndRatesRoundTrip)
{
    struct Case {
        std::optional<double> rate;
        std::optional<std::string> currency;
        // Null means that no rate line may appear at all.
        char const* rate_line;
        std::optional<std::string> currency_back;
    };
    // An empty currency is treated as none: no line is written and nothing comes back. Rates are
    // written without an exponent, so 1e-7 becomes 0.0000001. Whole rates are written as integers,
    // but 1e20 is beyond the signed 64-bit range of TOML integers, so it ends in ".0" to stay a
    // floating-point number.
    for (auto const& c : std::initializer_list<Case> {
             { std::nullopt, std::nullopt, nullptr, std::nullopt },
             { 37.5, "", "hourly_rate = 37.5\n", std::nullopt },
             { 0.1, "USD", "hourly_rate = 0.1\n", "USD" },
             { 1e-7, std::nullopt, "hourly_rate = 0.0000001\n", std::nullopt },
             { 123456789.25, std::nullopt, "hourly_rate = 123456789.25\n", std::nullopt },
             { 1e20, std::nullopt, "hourly_rate = 100000000000000000000.0\n", std::nullopt },
             { -12.0, std::nullopt, "hourly_rate = -12\n", std::nullopt },
         }) {
        // The view points into the case, which outlives the call. It is set only when there is a
        // currency, so that an empty one and a missing one reach the save as different arguments.
        std::optional<std::string_view> currency;
        if (c.currency)
            currency = *c.currency;
        ASSERT_TRUE(JiraConfig::save(m_secrets, "https://x.example", "e", "t", c.rate, currency).has_value());
        std::string text = file_text();
        if (c.rate_line)
            EXPECT_NE(text.find(c.rate_line), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("hourly_rate"), std::string::npos) << text;
        EXPECT_EQ(text.find("currency") != std::string::npos, c.currency_back.has_value()) << text;
        auto loaded = JiraConfig::load(m_secrets);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().text() << "\n"
                                        << text;
        // The comparison is exact on purpose: the digits written must be enough to read back the
        // very same double, even for 0.1, which has no exact binary form.
        EXPECT_EQ(loaded->hourly_rate, c.rate) << text;
        EXPECT_EQ(loaded->currency, c.currency_back) << text;
    }
}

TEST_F(JiraSettings, QuotesBackslashesAndControlCharactersRoundTrip)
{
    std::string url = "https://x.example/a\"b\\c";
    std::string email = std::string("t\tn\nr\rb\bf\fu\x01\x1f\x7f") + "\xC3\xA9";
    ASSERT_TRUE(JiraConfig::save(m_secrets, url, email, "t", std::nullopt, std::nullopt).has_value());
    EXPECT_EQ(file_text(),
        "jira_base_url = \"https://x.example/a\\\"b\\\\c\"\n"
        "email = \"t\\tn\\nr\\rb\\bf\\fu\\u0001\\u001F\\u007F\xC3\xA9\"\n");
    auto loaded = JiraConfig::load(m_secrets);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
    EXPECT_EQ(loaded->jira_base_url, url);
    EXPECT_EQ(loaded->email, email);
}

TEST_F(JiraSettings, ReaderRulesForHandWrittenFiles)
{
    // With a token in the store, a missing token cannot be the reason why a case fails to load.
    m_secrets.store(API_TOKEN_SECRET_KEY, "", "from-store").release_value();
    struct Case {
        char const* text;
        bool loads;
        char const* mentions; // a word the failure message names
    };
    // Unknown keys and tables are ignored, but a known key with the wrong type or given twice
    // makes the whole file fail. That holds for api_token too, even though the store has a token
    // that would win over it. Broken syntax is reported by its line.
    for (auto const& c : std::initializer_list<Case> {
             { "jira_base_url = \"https://x/\"\nemail = \"e\"\nextra = 1\n[table]\nk = 2\n", true, "" },
             { "jira_base_url = \"https://x\"\nemail = \"e\"\nhourly_rate = 40\n", true, "" },
             { "jira_base_url = \"https://x\"\n", false, "email" },
             { "email = \"e\"\n", false, "jira_base_url" },
             { "jira_base_url = \"https://x\"\nemail = \"e\"\nemail = \"f\"\n", false, "email" },
             { "jira_base_url = \"https://x\"\nemail = 5\n", false, "email" },
             { "jira_base_url = \"https://x\"\nemail = \"e\"\nhourly_rate = \"40\"\n", false, "hourly_rate" },
             { "jira_base_url = \"https://x\"\nemail = \"e\"\ncurrency = 1\n", false, "currency" },
             { "jira_base_url = \"https://x\"\nemail = \"e\"\napi_token = 7\n", false, "api_token" },
             { "jira_base_url = \"https://x\nemail = \"e\"\n", false, "line 1" },
         }) {
        write_file(c.text);
        auto loaded = JiraConfig::load(m_secrets);
        EXPECT_EQ(loaded.has_value(), c.loads) << c.text;
        if (loaded.has_value()) {
            EXPECT_EQ(loaded->api_token, "from-store");
            // Only the first case has a base URL ending in a slash, and loading must keep it.
            // Trimming happens on saving, so code that reads a hand-written file can meet a
            // trailing slash.
            EXPECT_EQ(loaded->jira_base_url.back() == '/', std::string(c.text).find("x/") != std::string::npos)
                << "the base URL is returned as stored";
        } else {
            EXPECT_NE(loaded.error().text().find(c.mentions), std::string::npos) << loaded.error().text();
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix check.
            EXPECT_EQ(loaded.error().text().rfind("Config error: ", 0), 0u);
        }
    }
    EXPECT_EQ(JiraConfig::load(m_secrets).has_value(), false);
    write_file("jira_base_url = \"https://x\"\nemail = \"e\"\nhourly_rate = 40\n");
    EXPECT_EQ(JiraConfig::load(m_secrets)->hourly_rate, 40.0);

    // The byte ff never occurs in UTF-8. The file is refused as unreadable before any key is
    // looked at, hence the different message.
    write_file(std::string("jira_base_url = \"https://x\"\nemail = \"\xff\"\n"));
    auto not_utf8 = JiraConfig::load(m_secrets);
    ASSERT_TRUE(not_utf8.is_error());
    EXPECT_EQ(not_utf8.error().text(), "Config error: Cannot read " + path().string() + ": stream did not contain valid UTF-8");
}

TEST_F(JiraSettings, TokenInAnOlderFileIsReadThenMovedByTheNextSave)
{
    write_file("jira_base_url = \"https://x.example\"\nemail = \"e\"\napi_token = \"legacy\"\n");
    auto loaded = JiraConfig::load(m_secrets);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
    EXPECT_EQ(loaded->api_token, "legacy");

    // The secret store wins over the file when it holds a token.
    m_secrets.store(API_TOKEN_SECRET_KEY, "", "newer").release_value();
    EXPECT_EQ(JiraConfig::load(m_secrets)->api_token, "newer");
    // The store is emptied again so that the save below is what puts the token there.
    m_secrets.clear(API_TOKEN_SECRET_KEY).release_value();

    ASSERT_TRUE(JiraConfig::save(m_secrets, loaded->jira_base_url, loaded->email, loaded->api_token, std::nullopt, std::nullopt).has_value());
    EXPECT_EQ(file_text().find("api_token"), std::string::npos);
    EXPECT_EQ(file_text().find("legacy"), std::string::npos);
    // The file no longer holds the token, so this value can only come from the store.
    EXPECT_EQ(JiraConfig::load(m_secrets)->api_token, "legacy");
}

TEST_F(JiraSettings, NoTokenAnywhereNamesTheToken)
{
    write_file("jira_base_url = \"https://x\"\nemail = \"e\"\n");
    auto loaded = JiraConfig::load(m_secrets);
    ASSERT_TRUE(loaded.is_error());
    EXPECT_NE(loaded.error().text().find("api_token"), std::string::npos);
    // A readable settings file is not enough to count as existing; without a token it is
    // incomplete.
    EXPECT_FALSE(JiraConfig::exists(m_secrets));
}

TEST_F(JiraSettings, WithoutASecretServiceSavingFailsAndWritesNoFile)
{
    m_secrets.set_unavailable(true);
    auto saved = JiraConfig::save(m_secrets, "https://x", "e", "tok", std::nullopt, std::nullopt);
    ASSERT_TRUE(saved.is_error());
    EXPECT_EQ(saved.error().text(), "Config error: Cannot store the Jira API token: no secret service is available");
    // A failed token store must leave no file behind, or the settings would look saved while the
    // token is missing.
    EXPECT_FALSE(fs::exists(path()));

    // A file token still loads when the secret service cannot be asked.
    write_file("jira_base_url = \"https://x\"\nemail = \"e\"\napi_token = \"legacy\"\n");
    EXPECT_EQ(JiraConfig::load(m_secrets)->api_token, "legacy");
}

TEST_F(JiraSettings, SaveReplacesAnOlderFileAndItsLooseMode)
{
    // The extra key and the old token must both vanish, because saving writes the file anew and
    // does not merge with what was there.
    write_file("jira_base_url = \"https://old\"\nemail = \"old\"\napi_token = \"legacy\"\nextra = true\n");
    fs::permissions(path(), fs::perms(0644));
    ASSERT_TRUE(JiraConfig::save(m_secrets, "https://new", "new", "t", std::nullopt, std::nullopt).has_value());
    EXPECT_EQ(file_text(), "jira_base_url = \"https://new\"\nemail = \"new\"\n");
    struct stat info { };
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    // The mode is 0600 again, so the new file did not take over the 0644 of the one it replaced.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(JiraSettings, RemoveClearsTheTokenWithOrWithoutAFile)
{
    m_secrets.store(API_TOKEN_SECRET_KEY, "", "tok").release_value();
    // There is no settings file yet. Its absence is not an error and must not stop the token from
    // being cleared.
    ASSERT_TRUE(JiraConfig::remove(m_secrets).has_value());
    EXPECT_EQ(m_secrets.size(), 0u);

    ASSERT_TRUE(JiraConfig::save(m_secrets, "https://x", "e", "tok", std::nullopt, std::nullopt).has_value());
    ASSERT_TRUE(JiraConfig::remove(m_secrets).has_value());
    EXPECT_FALSE(fs::exists(path()));
    EXPECT_EQ(m_secrets.size(), 0u);
    EXPECT_FALSE(JiraConfig::exists(m_secrets));
}

TEST_F(JiraSettings, UnwritableFolderGivesTheCreateOrWriteMessage)
{
    if (::geteuid() == 0) {
        // Root writes anywhere; a file where the folder should be still blocks it.
        fs::create_directories(m_home.home() / ".config");
        std::ofstream(m_home.home() / ".config" / "velmora") << "not a folder";
        auto saved = JiraConfig::save(m_secrets, "https://x", "e", "t", std::nullopt, std::nullopt);
        ASSERT_TRUE(saved.is_error());
        EXPECT_EQ(saved.error().text().rfind("Config error: Cannot create config dir: ", 0), 0u) << saved.error().text();
        return;
    }
    fs::create_directories(path().parent_path());
    // Mode 0500 allows listing and entering the folder but not creating files in it, so the save
    // fails at writing and not at creating the folder.
    fs::permissions(path().parent_path(), fs::perms(0500));
    auto saved = JiraConfig::save(m_secrets, "https://x", "e", "t", std::nullopt, std::nullopt);
    // The mode is restored before any assertion can return early, so the temporary home can still
    // be deleted.
    fs::permissions(path().parent_path(), fs::perms(0700));
    ASSERT_TRUE(saved.is_error());
    EXPECT_EQ(saved.error().text().rfind("Config error: Cannot write config: ", 0), 0u) << saved.error().text();
}

TEST_F(JiraSettings, RealSecretStoreWithoutASessionBusFailsClearlyAndFallsBackToNothing)
{
    // A bus address where nothing listens: the desktop's secret service cannot be reached.
    kolvex::testing::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (m_home.home() / "no-bus").string());
    auto store = make_libsecret_store();
    auto saved = JiraConfig::save(*store, "https://x", "e", "tok", std::nullopt, std::nullopt);
    ASSERT_TRUE(saved.is_error());
    // Only the start is compared, because the reason after the colon depends on the system.
    EXPECT_EQ(saved.error().text().rfind("Config error: Cannot store the Jira API token: the desktop's secret service did not "
                                         "take it (is a keyring such as gnome-keyring running and unlocked?): ",
                  0),
        0u)
        << saved.error().text();
    EXPECT_FALSE(fs::exists(path())) << "no plaintext fallback";
}
