// The pages' settings stores on disk and in the secret store: names, sharing, saving, the damaged
// file, and the account session that never touches the disk.

#include "addons/addon_host.hpp"
#include "addons/settings_store.hpp"
#include "jira/secret_store.hpp"
#include "support/temp_env.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace kolvex::addons {
namespace {

using namespace std::chrono_literals;
using testing::read_text;
using Plain = nlohmann::json;

// Masks off the file-type bits that st_mode also carries, so the result compares directly with a
// permission: a regular file's 0100600 & 07777 gives 0600. The set-id and sticky bits stay in, so
// an unexpected one would fail the comparison too.
unsigned mode_of(std::filesystem::path const& path)
{
    struct stat info { };
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Every byte of every file under `dir`, for searching what reached the disk.
std::string all_bytes_under(std::filesystem::path const& dir)
{
    std::string bytes;
    std::error_code ec;
    // With the error code passed in, a missing `dir` gives an empty range instead of an exception,
    // and the result is an empty string. Only contents are gathered, so a secret used as a file
    // name would not be found by this search.
    for (auto const& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
        if (entry.is_regular_file())
            bytes += read_text(entry.path());
    }
    return bytes;
}

// Polls `done` every 5 ms. The condition is tested before the deadline, so one that already holds
// returns at once, and one that comes true during the last sleep still counts. The steady clock
// keeps changes of the wall clock from stretching or cutting the wait.
bool wait_until(std::function<bool()> const& done, std::chrono::milliseconds limit = 5s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Each test gets a fresh folder and a fresh secret store. Within one test, several SettingsStores
// built from options() share both, which is how a restart is played: the second object knows only
// what the first left on disk or in the secret store.
class SettingsStoreTest : public ::testing::Test {
protected:
    SettingsStores::Options options(std::chrono::milliseconds delay = 100ms)
    {
        // Points at a subfolder that is not created here, so a test can see whether the store made
        // it and with which mode.
        return { .dir = dir.path() / "com.velmora.app", .secrets = secrets, .save_delay = delay };
    }
    testing::TempDir dir;
    std::shared_ptr<jira::MemorySecretStore> secrets = std::make_shared<jira::MemorySecretStore>();
};

TEST_F(SettingsStoreTest, NamesMustBePlainFileNames)
{
    SettingsStores stores(options());
    // The last name needs its length given: 3 + 1 + 4 = 8 bytes. Without it the string would end
    // at the NUL and become the acceptable name "nul". The 256 x's are one more than the 255 that
    // are accepted below.
    for (std::string bad : std::vector<std::string> { "", "a/b", "/etc/passwd", "..", "../user-data.bin", "a..b", ".hidden", "a\\b", "tab\there",
             std::string(256, 'x'), std::string("nul\0byte", 8) }) {
        auto loaded = stores.load(bad);
        ASSERT_TRUE(loaded.is_error()) << bad;
        EXPECT_EQ(loaded.error(), "invalid store path `" + bad + "`: a store is a plain file name (no \"/\", no \"..\", no leading \".\")");
        // The other calls are tried without a successful load before them, so each must check the
        // name itself.
        EXPECT_TRUE(stores.set(bad, "k", 1).is_error());
        EXPECT_TRUE(stores.get(bad, "k").is_error());
        EXPECT_TRUE(stores.entries(bad).is_error());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "com.velmora.app")) << "nothing was written for a refused name";
    // Single dots inside a name are allowed, unlike the ".." in "a..b", and so are bytes above
    // 0x7F, here the UTF-8 form of an accented letter.
    for (std::string good : std::vector<std::string> { "user-data.bin", "a.b.c", "x", std::string(255, 'y'), "caf\xC3\xA9.json" })
        EXPECT_TRUE(stores.load(good).has_value()) << good;
}

TEST_F(SettingsStoreTest, ValuesKeepTheirInsertionOrderAndSurviveARestartWithPrivateModes)
{
    {
        // The inner block ends this object's life before `again` is built, so the later reads can
        // come only from the file.
        SettingsStores stores(options());
        ASSERT_TRUE(stores.set("user-data.bin", "zeta", Json { { "n", 1 } }).has_value());
        ASSERT_TRUE(stores.set("user-data.bin", "alpha", "two").has_value());
        ASSERT_TRUE(stores.set("user-data.bin", "mid", Json::array({ 1, 2.5, nullptr, true })).has_value());
        ASSERT_TRUE(stores.set("user-data.bin", "zeta", 3).has_value()) << "a replaced value keeps its place";
        // remove answers whether the key was there: true the first time, false the second. Neither
        // case is an error, and neither is reading an absent key, which gives null.
        EXPECT_EQ(stores.remove("user-data.bin", "mid").value(), true);
        EXPECT_EQ(stores.remove("user-data.bin", "mid").value(), false);
        EXPECT_EQ(stores.get("user-data.bin", "absent").value(), Json());
        // Saved 100 ms after the change, without anyone asking.
        EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(dir.path() / "com.velmora.app" / "user-data.bin"); }));
    }
    auto folder = dir.path() / "com.velmora.app";
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / "user-data.bin"), 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no temporary file is left behind";

    SettingsStores again(options());
    // entries gives an array of [key, value] pairs, and arrays compare in order, so this checks
    // the order as well as the values. zeta was set first and keeps first place with its new value
    // 3; mid was removed.
    EXPECT_EQ(Plain(again.entries("user-data.bin").value()), Plain::parse(R"([["zeta",3],["alpha","two"]])"));
}

TEST_F(SettingsStoreTest, FlushWritesWhatTheDelayWouldHaveWrittenLater)
{
    // An hour's delay cannot run out during the test, so a file that appears must come from
    // flush_all or save. The 50 ms pause below gives a write that ignores the delay time to show
    // itself.
    SettingsStores stores(options(1h));
    ASSERT_TRUE(stores.set("user-data.bin", "k", "v").has_value());
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(std::filesystem::exists(stores.file_of("user-data.bin")));
    EXPECT_EQ(stores.flush_all(), "");
    // The file holds one plain JSON object of keys and values, not the array of pairs that entries
    // returns.
    EXPECT_EQ(Plain::parse(read_text(stores.file_of("user-data.bin"))), Plain::parse(R"({"k":"v"})"));
    // save does the same for one store.
    ASSERT_TRUE(stores.set("other.bin", "x", 1).has_value());
    ASSERT_TRUE(stores.save("other.bin").has_value());
    EXPECT_EQ(Plain::parse(read_text(stores.file_of("other.bin"))), Plain::parse(R"({"x":1})"));
}

TEST_F(SettingsStoreTest, WritersOnManyThreadsLoseNoKey)
{
    // With a 1 ms delay, saves can fall due while the threads are still adding keys, so writing
    // the file and changing the store overlap.
    SettingsStores stores(options(1ms));
    std::vector<std::thread> writers;
    // 4 threads with 200 keys each, page0-0 to page3-199, make 800 different keys. No key replaces
    // another, so a count below 800 means one was lost. The result of set is dropped in the
    // threads because the counts at the end would show a failure.
    for (int page = 0; page < 4; ++page) {
        writers.emplace_back([&stores, page] {
            for (int i = 0; i < 200; ++i)
                (void)stores.set("user-data.bin", "page" + std::to_string(page) + "-" + std::to_string(i), i);
        });
    }
    // The threads hold a reference to `stores`, and the flush must see their last keys, so both
    // need the joins first.
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(stores.flush_all(), "");
    auto saved = Plain::parse(read_text(stores.file_of("user-data.bin")));
    EXPECT_EQ(saved.size(), 800u);
    EXPECT_EQ(stores.entries("user-data.bin").value().size(), 800u);
}

TEST_F(SettingsStoreTest, ADamagedFileIsKeptAsideReportedAndNeverOverwritten)
{
    auto folder = dir.path() / "com.velmora.app";
    std::filesystem::create_directories(folder);
    // Four kinds of damage: JSON cut short, valid JSON that is an array, valid JSON that is a
    // string, and bytes that are not UTF-8. The second and third parse without trouble, so parsing
    // alone is not enough: the top level must be an object.
    for (std::string damaged : std::vector<std::string> { "{\"half\": ", "[1, 2, 3]", "\"text\"", std::string("\xff\xfe{}", 4) }) {
        // Empties the folder between rounds; otherwise the file kept from the round before would
        // break the count of one below.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        {
            // The unnamed stream closes at the end of the statement, so the bytes are in the file
            // before the store opens it.
            std::ofstream(folder / "user-data.bin", std::ios::binary) << damaged;
        }
        SettingsStores stores(options());
        // The damage is reported once, by the first call that touches the store. The same call on
        // the same object succeeds further down with an empty list.
        auto first = stores.entries("user-data.bin");
        ASSERT_TRUE(first.is_error()) << damaged;
        EXPECT_NE(first.error().find("was damaged"), std::string::npos) << first.error();
        // The old bytes are kept, under a name of their own.
        std::vector<std::filesystem::path> kept;
        for (auto const& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with("user-data.bin.corrupt-"))
                kept.push_back(entry.path());
        }
        ASSERT_EQ(kept.size(), 1u) << damaged;
        EXPECT_EQ(read_text(kept[0]), damaged);
        // The store then starts empty and works.
        EXPECT_EQ(stores.entries("user-data.bin").value(), Json::array());
        ASSERT_TRUE(stores.set("user-data.bin", "fresh", true).has_value());
        EXPECT_EQ(stores.flush_all(), "");
        EXPECT_EQ(Plain::parse(read_text(folder / "user-data.bin")), Plain::parse(R"({"fresh":true})"));
        // Checked again after the flush, since the save of the fresh store must not touch the
        // bytes set aside.
        EXPECT_EQ(read_text(kept[0]), damaged);
    }
}

TEST_F(SettingsStoreTest, TheAccountSessionLivesInTheSecretStoreOnly)
{
    std::string refresh_token = "refresh-7f3a9c1e-planted";
    {
        SettingsStores stores(options());
        ASSERT_TRUE(stores.set("auth-session.bin", "sb-auth-token", Json { { "refresh_token", refresh_token } }.dump()).has_value());
        // An ordinary store is saved beside the session, so the search of the disk below has a
        // written file to look through.
        ASSERT_TRUE(stores.set("user-data.bin", "profile", "visible").has_value());
        EXPECT_EQ(stores.flush_all(), "");
    }
    auto in_secret = secrets->lookup(SettingsStores::secret_key("auth-session.bin"));
    // A lookup has two layers: an error when the store cannot be asked, and an empty optional when
    // it has no such entry. The outer one must be tested first.
    ASSERT_TRUE(in_secret.has_value() && in_secret.value());
    EXPECT_NE(in_secret.value()->find(refresh_token), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "com.velmora.app" / "auth-session.bin"));
    EXPECT_EQ(all_bytes_under(dir.path()).find(refresh_token), std::string::npos);

    // Same API after a restart.
    SettingsStores again(options());
    auto entries = again.entries("auth-session.bin");
    ASSERT_TRUE(entries.has_value()) << entries.error();
    EXPECT_EQ(entries.value().size(), 1u);

    // Without a secret service: a clear error, and still nothing on disk.
    secrets->set_unavailable(true);
    // A new object has nothing loaded yet, so it has to ask the secret store, which now refuses.
    SettingsStores without(options());
    auto refused = without.load("auth-session.bin");
    ASSERT_TRUE(refused.is_error());
    EXPECT_TRUE(refused.error().starts_with("secret store unavailable")) << refused.error();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "com.velmora.app" / "auth-session.bin"));
}

TEST(SettingsStoreKeyring, TheAccountSessionIsFoundInTheDesktopKeyring)
{
    ASSERT_TRUE(std::getenv("DBUS_SESSION_BUS_ADDRESS")) << "no session bus: run under scripts/with-session-bus";
    testing::TempDir dir;
    std::shared_ptr<jira::SecretStore> keyring = jira::make_libsecret_store();
    // The process id makes the token differ from that of an earlier run, so an entry left in the
    // keyring is unlikely to pass for this one.
    std::string token = "keyring-refresh-" + std::to_string(::getpid());
    {
        SettingsStores stores({ .dir = dir.path(), .secrets = keyring });
        ASSERT_TRUE(stores.set("auth-session.bin", "session", token).has_value());
        ASSERT_EQ(stores.flush_all(), "");
    }
    auto found = keyring->lookup(SettingsStores::secret_key("auth-session.bin"));
    ASSERT_TRUE(found.has_value()) << found.error();
    ASSERT_TRUE(found.value().has_value());
    EXPECT_NE(found.value()->find(token), std::string::npos);
    EXPECT_EQ(all_bytes_under(dir.path()).find(token), std::string::npos);
    {
        SettingsStores stores({ .dir = dir.path(), .secrets = keyring });
        EXPECT_EQ(stores.get("auth-session.bin", "session").value(), Json(token));
    }
    // The keyring outlives the test, unlike the temporary folder, so the entry is taken out by
    // hand.
    ASSERT_TRUE(keyring->clear(SettingsStores::secret_key("auth-session.bin")).has_value());
}

// The pages' view: the add-on commands with their arguments and texts.
TEST_F(SettingsStoreTest, TheStoreCommandsAnswerAsThePagesExpect)
{
    SettingsStores stores(options());
    DeepLinks links;
    AddonHost host(stores, links, nullptr, {});
    // The callback writes to a local, which is read as soon as handle returns, so this helper
    // suits only commands that answer during the call, as the store ones are expected to. EXPECT
    // is used because ASSERT cannot return from a function with a result; the fallback answer
    // avoids reading an empty optional.
    auto call = [&](std::string_view command, Json args) {
        std::optional<AddonAnswer> answer;
        bool served = host.handle("store", command, args, [&](AddonAnswer a) { answer = std::move(a); }, {});
        EXPECT_TRUE(served) << command;
        EXPECT_TRUE(answer.has_value()) << command;
        return answer.value_or(AddonAnswer(make_error(std::string("no answer"))));
    };
    // Folds success and failure into one JSON value, so each line below compares a single thing. A
    // command without a result gives null, which equals Plain().
    auto value = [](AddonAnswer const& answer) { return answer.has_value() ? Plain(answer.value()) : Plain("error: " + answer.error()); };
    EXPECT_EQ(value(call("load", { { "path", "user-data.bin" } })), Plain());
    EXPECT_EQ(value(call("set", { { "path", "user-data.bin" }, { "key", "a" }, { "value", { { "n", 1 } } } })), Plain());
    EXPECT_EQ(value(call("set", { { "path", "user-data.bin" }, { "key", "b" } })), Plain()) << "an absent value is null";
    EXPECT_EQ(value(call("get", { { "path", "user-data.bin" }, { "key", "a" } })), Plain::parse(R"({"n":1})"));
    EXPECT_EQ(value(call("delete", { { "path", "user-data.bin" }, { "key", "b" } })), Plain(true));
    EXPECT_EQ(value(call("entries", { { "path", "user-data.bin" } })), Plain::parse(R"([["a",{"n":1}]])"));
    EXPECT_EQ(value(call("save", { { "path", "user-data.bin" } })), Plain());
    // The next three calls fail on their arguments, with texts that name the argument and the
    // command; the fourth passes that check and gets the store's own error for its name.
    EXPECT_EQ(value(call("get", { { "key", "a" } })),
        Plain("error: invalid args `path` for command `get`: command get missing required key path"));
    EXPECT_EQ(value(call("get", { { "path", 7 }, { "key", "a" } })),
        Plain("error: invalid args `path` for command `get`: invalid type: integer, expected a string"));
    EXPECT_EQ(value(call("set", { { "path", "user-data.bin" } })),
        Plain("error: invalid args `key` for command `set`: command set missing required key key"));
    EXPECT_EQ(value(call("load", { { "path", "../x" } })),
        Plain("error: invalid store path `../x`: a store is a plain file name (no \"/\", no \"..\", no leading \".\")"));
    // A false return means the host does not serve the command, which differs from serving it with
    // an error.
    EXPECT_FALSE(host.handle("store", "clear", Json::object(), [](AddonAnswer) {}, {})) << "not granted";
    EXPECT_FALSE(host.handle("fs", "read", Json::object(), [](AddonAnswer) {}, {}));
}

}
}
