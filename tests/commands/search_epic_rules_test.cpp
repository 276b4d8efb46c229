/*
 * Runs tables of cases against the rules that pick an issue's epic and rank its priority. The type
 * name rule shows up again in the parent rule: a parent typed "EPIC" or "Epic" is taken as the
 * epic, while one typed "Epics" is passed over for the link. Each check prints the name or
 * description of its case, so a new row needs no further code.
 */
#include "commands/epic_rules.hpp"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

using namespace kolvex::commands;

namespace {

TEST(EpicRules, EpicTypeNameIsFourLettersInAnyAsciiCase)
{
    struct Case {
        std::string name;
        bool epic;
    };
    // The whole name has to match and nothing is trimmed, so " Epic" fails. "Épic" fails because
    // its first letter is not ASCII.
    for (auto const& [name, epic] : std::initializer_list<Case> {
             { "epic", true },
             { "Epic", true },
             { "EPIC", true },
             { "ePiC", true },
             { "Epics", false },
             { "Epi", false },
             { " Epic", false },
             { "Epic ", false },
             { "", false },
             { "Story", false },
             { "Épic", false },
         }) {
        EXPECT_EQ(is_epic_type_name(name), epic) << "name=" << name;
    }
}

TEST(EpicRules, PriorityRanks)
{
    struct Case {
        std::string name;
        std::int64_t rank;
    };
    // Names outside the five known ones share rank 5, one past "lowest" at 4. Spaces count here
    // too: "high" is 1 but "High " is 5.
    for (auto const& [name, rank] : std::initializer_list<Case> {
             { "Highest", 0 },
             { "HIGH", 1 },
             { "high", 1 },
             { "Medium", 2 },
             { "Low", 3 },
             { "lowest", 4 },
             { "Blocker", 5 },
             { "", 5 },
             { "High ", 5 },
             { "Highest!", 5 },
         }) {
        EXPECT_EQ(priority_order(name), rank) << "name=" << name;
    }
}

TEST(EpicRules, ParentEpicWinsOverEpicLinkThenLinkThenNothing)
{
    using Opt = std::optional<std::string_view>;
    struct Case {
        char const* what;
        std::optional<ParentView> parent;
        Opt link;
        EpicRef epic;
    };
    // The link carries a key and no title, so "E-9" comes back without a summary. Presence
    // decides, not length: Opt("") gives the key "", while nullopt gives an EpicRef with nothing
    // set.
    for (auto const& c : std::initializer_list<Case> {
             { "EPIC parent beats the link", ParentView { "E-1", "Parent epic", Opt("EPIC") }, Opt("E-9"),
                 { "E-1", "Parent epic" } },
             { "Epic parent, no link", ParentView { "E-2", "Two", Opt("Epic") }, std::nullopt, { "E-2", "Two" } },
             { "Epics parent: the link decides", ParentView { "E-3", "Three", Opt("Epics") }, Opt("E-9"),
                 { "E-9", std::nullopt } },
             { "untyped parent: the link decides", ParentView { "S-1", "Story", std::nullopt }, Opt("E-9"),
                 { "E-9", std::nullopt } },
             { "empty link counts", ParentView { "S-1", "Story", Opt("Story") }, Opt(""), { "", std::nullopt } },
             { "story parent, no link", ParentView { "S-1", "Story", Opt("Story") }, std::nullopt, {} },
             { "no parent, no link", std::nullopt, std::nullopt, {} },
         }) {
        EXPECT_EQ(epic_from_parent_or_link(c.parent, c.link), c.epic) << c.what;
    }
}

} // namespace
