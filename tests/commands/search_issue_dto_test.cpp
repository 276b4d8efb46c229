/*
 * Compares the JSON text of issue records as a whole, so key order, left-out keys and empty values
 * all count.
 */
#include "commands/issue_dto.hpp"

#include <gtest/gtest.h>

using namespace kolvex::commands;

namespace {

TEST(IssueDtoJson, FullRecordKeepsKeyOrder)
{
    // The values all differ, so two swapped fields would change the text.
    IssueDto issue { "PROJ-1", "10001", "Login fails", "indeterminate", "INIT-1", "Initiative", "Bug", 60, 120,
        3600, 1800, "EPIC-1", "The epic" };
    EXPECT_EQ(to_json(issue).dump(),
        R"({"issueKey":"PROJ-1","issueId":"10001","summary":"Login fails","statusCategory":"indeterminate",)"
        R"("initiativeKey":"INIT-1","initiativeSummary":"Initiative","issueType":"Bug","timeSpent":60,)"
        R"("aggregateTimeSpent":120,"timeOriginalEstimate":3600,"timeEstimate":1800,"epicKey":"EPIC-1",)"
        R"("epicSummary":"The epic"})");
}

TEST(IssueDtoJson, AbsentOptionalKeysAreLeftOutNotNull)
{
    // The key, id and summary are written even when empty; minimal_issue_dto sets the first two
    // and leaves the summary "".
    EXPECT_EQ(to_json(minimal_issue_dto("PROJ-2", "")).dump(), R"({"issueKey":"PROJ-2","issueId":"","summary":""})");

    IssueDto some = minimal_issue_dto("PROJ-3", "3");
    some.time_estimate = 0; // zero is a value, not an absence
    some.epic_key = ""; // so is an empty epic link
    EXPECT_EQ(to_json(some).dump(), R"({"issueKey":"PROJ-3","issueId":"3","summary":"","timeEstimate":0,"epicKey":""})");
}

TEST(IssueDtoJson, ListKeepsOrder)
{
    // B-2 stands before A-1 so that sorting by key would be noticed.
    std::vector<IssueDto> list { minimal_issue_dto("B-2", "2"), minimal_issue_dto("A-1", "1") };
    auto json = to_json(list);
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0]["issueKey"], "B-2");
    EXPECT_EQ(json[1]["issueKey"], "A-1");
    // An empty list must still be written as an array, not as null.
    EXPECT_EQ(to_json(std::vector<IssueDto> {}).dump(), "[]");
}

} // namespace
