/*
 * Checks which folders are chosen for the user's data and state. xdg_base gets its inputs as
 * arguments, so a table of cases covers it; home_folder, data_folder and state_folder are run
 * against environment variables that ScopedEnv sets for a block. account_home supplies the
 * expected folder when HOME gives none.
 */
#include "common/names.hpp"
#include "common/user_folders.hpp"

#include "support/temp_env.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace kolvex {
namespace {

using testing::ScopedEnv;

std::string account_home()
{
    passwd const* entry = getpwuid(getuid());
    // getpwuid returns null when there is no entry or the lookup fails; the empty string then
    // makes the fallback test skip.
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(UserFolders, XdgBaseFollowsTheBaseDirectoryRules)
{
    struct Case {
        // nullopt stands for an unset variable and "" for one set but empty; the cases expect the
        // same result from both.
        std::optional<std::string_view> value;
        std::optional<std::string_view> home;
        char const* expected;
    };
    // An absolute value wins, otherwise the suffix is appended to an absolute home, and with
    // neither the result is ".".
    Case const cases[] = {
        { "/state", "/home/u", "/state" },
        { std::nullopt, "/home/u", "/home/u/.local/state" },
        { "", "/home/u", "/home/u/.local/state" },
        { "relative/dir", "/home/u", "/home/u/.local/state" }, // a relative value is invalid
        { std::nullopt, "relative-home", "." },
        { std::nullopt, std::nullopt, "." },
    };
    for (auto const& c : cases)
        EXPECT_EQ(xdg_base(c.value, c.home, ".local/state").string(), c.expected)
            << "value=" << c.value.value_or("(unset)") << " home=" << c.home.value_or("(unset)");
}

TEST(UserFolders, DataAndStateFoldersComeFromTheEnvironment)
{
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv data("XDG_DATA_HOME", "/data");
        // Unset while XDG_DATA_HOME is set, so the state folder must come from HOME and not from
        // "/data".
        ScopedEnv state("XDG_STATE_HOME", std::nullopt);
        EXPECT_EQ(data_folder(), std::filesystem::path("/data") / names::data_id);
        EXPECT_EQ(state_folder(), std::filesystem::path("/home/someone/.local/state") / names::data_id);
    }
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(data_folder(), std::filesystem::path("/home/someone/.local/share") / names::data_id);
}

// Without $HOME every user folder still lands in the account's home, as the store's always did, and
// not in the working folder: the settings files and crash records stay beside the store.
TEST(UserFolders, AnUnsetHomeFallsBackToTheAccountsHome)
{
    auto account = account_home();
    if (account.empty() || account.front() != '/')
        GTEST_SKIP() << "this account has no absolute home folder";
    // HOME is first unset, then empty; both must lead to the account's home.
    for (std::optional<std::string> unset : { std::optional<std::string>(), std::optional<std::string>("") }) {
        ScopedEnv home("HOME", unset);
        ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        ScopedEnv state("XDG_STATE_HOME", std::nullopt);
        EXPECT_EQ(home_folder(), account);
        EXPECT_EQ(data_folder(), std::filesystem::path(account) / ".local/share" / names::data_id);
        EXPECT_EQ(state_folder(), std::filesystem::path(account) / ".local/state" / names::data_id);
    }
}

} // namespace
} // namespace kolvex
