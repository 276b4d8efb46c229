// Deep links (what counts as one, what is recorded, the desktop file that registers the scheme)
// and the restart's fresh start (no descriptor of the old run survives it).

#include "addons/addon_host.hpp"
#include "addons/deep_links.hpp"
#include "shell/desktop_session.hpp"
#include "support/temp_env.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kolvex::addons {
namespace {

using namespace std::chrono_literals;

TEST(DeepLinks, OnlyKolvexAddressesAreRecordedAndAnsweredByGetCurrent)
{
    for (std::string_view link : { "kolvex:", "kolvex://open", "KOLVEX://timer/start?issue=ABC-1", "kolvex:x" })
        EXPECT_EQ(is_deep_link(link), link != "kolvex:") << link;
    for (std::string_view other : { "https://example.com", "kolvexx://a", "kolve://a", "kolvex", "kolvex:// spaced",
             "kolvex://a\nb", "file:///etc/passwd", "/usr/bin/kolvex", "--automation" })
        EXPECT_FALSE(is_deep_link(other)) << other;
    EXPECT_FALSE(is_deep_link("kolvex://" + std::string(5000, 'a')));

    testing::TempDir dir;
    SettingsStores stores({ .dir = dir.path() });
    DeepLinks links;
    AddonHost host(stores, links, nullptr, {});
    auto current = [&] {
        Json value = "unanswered";
        EXPECT_TRUE(host.handle("deep-link", "get_current", Json::object(), [&](AddonAnswer a) { value = a.value(); }, {}));
        return value;
    };
    EXPECT_EQ(current(), Json()) << "nothing opened yet";
    // The command line of a launch: the program's own path and options are not links.
    EXPECT_TRUE(links.open({ "/opt/kolvex/kolvex", "kolvex://open?issue=ABC-1", "--flag", "https://elsewhere" }));
    EXPECT_EQ(current(), Json::array({ "kolvex://open?issue=ABC-1" }));
    EXPECT_FALSE(links.open({ "/opt/kolvex/kolvex" })) << "a launch without links changes nothing";
    EXPECT_EQ(current(), Json::array({ "kolvex://open?issue=ABC-1" }));
    EXPECT_TRUE(links.open({ "kolvex://a", "kolvex://b" }));
    EXPECT_EQ(current(), Json::array({ "kolvex://a", "kolvex://b" }));
    EXPECT_FALSE(host.handle("deep-link", "register", Json::object(), [](AddonAnswer) {}, {})) << "not granted";
}

TEST(DeepLinks, TheDesktopFileRegistersTheScheme)
{
    std::ifstream file(KOLVEX_DESKTOP_FILE);
    ASSERT_TRUE(file.good());
    std::map<std::string, std::string> keys;
    std::string line;
    while (std::getline(file, line)) {
        auto equals = line.find('=');
        if (equals != std::string::npos)
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    EXPECT_NE(keys["MimeType"].find("x-scheme-handler/kolvex;"), std::string::npos);
    // The address reaches the program as its argument.
    EXPECT_TRUE(keys["Exec"].ends_with(" %u")) << keys["Exec"];
    EXPECT_EQ(keys["StartupWMClass"], "com.kolvex.app");
    std::string output;
    EXPECT_EQ(test::run_command({ "desktop-file-validate", KOLVEX_DESKTOP_FILE }, &output), 0) << output;
}

TEST(ProcessRestart, TheNewRunInheritsNoDescriptorAndBindsThePortAgain)
{
    auto child = test::ChildProcess::spawn({ "sh", "-c", std::string("exec ") + KOLVEX_RESTART_HELPER + " first 1>&2" }, {});
    ASSERT_TRUE(child.has_value());
    // The helper's standard output is its standard error here (the ChildProcess reads that one).
    auto status = child->wait_exit(10s);
    ASSERT_EQ(status, std::optional<int>(0)) << child->stderr_text();
    auto port_line = child->stderr_text().substr(0, child->stderr_text().find('\n'));
    EXPECT_TRUE(port_line.starts_with("bound ")) << child->stderr_text();
    EXPECT_NE(child->stderr_text().find("descriptors 0\n"), std::string::npos) << child->stderr_text();
}

}
}
