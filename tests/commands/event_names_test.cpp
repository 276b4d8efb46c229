// The native side names the events it sends in one header; the pages follow them through their own
// closed map of event names (ui/shared/bridge/events.ts). A name sent here that the map lacks, or
// one renamed on one side only, would never be heard.

#include "state/events.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// The keys of the pages' `AppEvents` interface.
std::set<std::string> page_event_names()
{
    std::ifstream in(std::filesystem::path(KOLVEX_SOURCE_DIR) / "ui" / "shared" / "bridge" / "events.ts");
    std::stringstream text;
    text << in.rdbuf();
    auto const source = text.str();
    auto const begin = source.find("export interface AppEvents {");
    auto const end = source.find("\n}", begin);
    if (begin == std::string::npos || end == std::string::npos)
        return {};
    auto const body = source.substr(begin, end - begin);
    std::set<std::string> names;
    std::regex const key(R"(\n\s*'([^']+)':)");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), key); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

TEST(EventNames, EveryNativeEventIsOneThePagesFollow)
{
    auto const pages = page_event_names();
    ASSERT_FALSE(pages.empty()) << "the pages' map of event names was not found";
    std::set<std::string> native;
    for (auto name : kolvex::events::all) {
        EXPECT_TRUE(native.insert(std::string(name)).second) << name << " is named twice";
        EXPECT_TRUE(pages.contains(std::string(name))) << name << " is sent but missing from the pages' map";
    }
    // Every name the pages follow is one the native side sends (none is sent page to page).
    for (auto const& name : pages) {
        EXPECT_TRUE(native.contains(name)) << name << " is followed by the pages but never sent here";
    }
}

} // namespace
