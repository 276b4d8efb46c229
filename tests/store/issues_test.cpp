#include "cache/issues.hpp"
#include "store_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kolvex::cache {
namespace {

using testing::open_at;
using testing::rows;
using testing::TempDir;
using Keys = std::vector<std::string>;

class IssueCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = open_at(dir.path() / "velmora.db");
        ASSERT_TRUE(db);
        db->set_clock(timer::Clock([this] { return now_ms; }));
    }

    void upsert(IssueUpsert const& issue)
    {
        auto stored = upsert_issue(*db, issue);
        ASSERT_TRUE(stored) << stored.error().text();
    }

    // Stores issues one second apart, so that later ones count as written more recently.
    void upsert_in_order(std::vector<IssueUpsert> const& issues)
    {
        for (auto const& issue : issues) {
            now_ms += 1000;
            upsert(issue);
        }
    }

    static Keys keys_of(std::vector<CachedIssue> const& issues)
    {
        Keys keys;
        for (auto const& issue : issues)
            keys.push_back(issue.issue_key);
        return keys;
    }

    TempDir dir;
    std::shared_ptr<Db> db;
    std::int64_t now_ms { 1'700'000'000'000 };
};

TEST_F(IssueCache, UpsertReplacesTheWholeRowAndMinimalRowsNeverOverwrite)
{
    IssueUpsert full { "KV-1", "10001", "Fix login", "indeterminate", 2, "ada@example.com", "acc-ada", "KV-0",
        "Epic parent", "Bug", 3600, 7200, 14400, 10800, "KV-E", "Login epic" };
    upsert(full);
    CachedIssue const expected { "KV-1", "10001", "Fix login", 1'700'000'000, "indeterminate", "Bug", 3600, 7200,
        14400, 10800, "KV-E", "Login epic" };
    EXPECT_EQ(get_issue_by_key(*db, "KV-1").value(), std::optional(expected));
    EXPECT_EQ(get_issue_by_id(*db, "10001").value(), std::optional(expected));

    // A minimal insert over an existing key changes nothing, even with another id.
    now_ms += 5000;
    ASSERT_TRUE(ensure_issue_min(*db, "KV-1", "99999"));
    EXPECT_EQ(get_issue_by_key(*db, "KV-1").value(), std::optional(expected));

    // An upsert that leaves values out clears them.
    ASSERT_TRUE(upsert_issue(*db, IssueUpsert { .issue_key = "KV-1", .issue_id = "10001", .summary = "Fix login" }));
    EXPECT_EQ(get_issue_by_key(*db, "KV-1").value(),
        std::optional(CachedIssue { .issue_key = "KV-1", .issue_id = "10001", .summary = "Fix login", .updated_at = 1'700'000'005 }));
    EXPECT_EQ(rows(*db, "SELECT quote(priority_order), quote(assignee_email), quote(parent_key) FROM issues"),
        Keys { "NULL|NULL|NULL" });

    // A minimal row for a new key: empty summary, everything else absent; a later upsert fills it.
    ASSERT_TRUE(ensure_issue_min(*db, "KV-2", "10002"));
    EXPECT_EQ(get_issue_by_key(*db, "KV-2").value(),
        std::optional(CachedIssue { .issue_key = "KV-2", .issue_id = "10002", .summary = "", .updated_at = 1'700'000'005 }));
    upsert({ .issue_key = "KV-2", .issue_id = "10002", .summary = "Write docs" });
    EXPECT_EQ(get_issue_by_key(*db, "KV-2").value()->summary, "Write docs");

    now_ms += 3000;
    ASSERT_TRUE(update_issue_summary(*db, "KV-2", "Write better docs"));
    auto updated = get_issue_by_key(*db, "KV-2").value();
    EXPECT_EQ(updated->summary, "Write better docs");
    EXPECT_EQ(updated->updated_at, 1'700'000'008);
    EXPECT_TRUE(update_issue_summary(*db, "kv-2", "no such key")) << "an unknown key is no error";
    EXPECT_EQ(get_issue_by_key(*db, "KV-2").value()->summary, "Write better docs");

    // Several at once, in one transaction: each key exactly, an unknown one skipped.
    now_ms += 2000;
    std::vector<IssueSummary> const renamed { { "KV-1", "Fix the login" }, { "kv-2", "not this one" }, { "KV-2", "Docs" } };
    ASSERT_TRUE(update_issue_summaries(*db, renamed));
    EXPECT_EQ(get_issue_by_key(*db, "KV-1").value()->summary, "Fix the login");
    EXPECT_EQ(get_issue_by_key(*db, "KV-2").value()->summary, "Docs");
    EXPECT_EQ(get_issue_by_key(*db, "KV-2").value()->updated_at, 1'700'000'010);
    EXPECT_TRUE(update_issue_summaries(*db, {}));

    EXPECT_EQ(get_issue_by_key(*db, "KV-3").value(), std::nullopt);
    EXPECT_EQ(get_issue_by_id(*db, "10003").value(), std::nullopt);
    EXPECT_EQ(get_issue_count(*db).value(), 2u);
}

TEST_F(IssueCache, SearchTakesTheTextLiterally)
{
    upsert_in_order({
        { .issue_key = "KV-1", .issue_id = "1", .summary = "Fix login page" },
        { .issue_key = "KV-2", .issue_id = "2", .summary = "100% done" },
        { .issue_key = "KV-3", .issue_id = "3", .summary = "rename snake_case names" },
        { .issue_key = "KV-4", .issue_id = "4", .summary = "rename snakeXcase names" },
        { .issue_key = "KV-5", .issue_id = "5", .summary = "It's \"quoted\"" },
        { .issue_key = "KV-6", .issue_id = "6", .summary = "x\"; DROP TABLE issues; --" },
        { .issue_key = "AB-10", .issue_id = "7", .summary = "back\\slash path" },
        { .issue_key = "KV-8", .issue_id = "8", .summary = "Ärger mit Umlauten" },
        { .issue_key = "KV-9", .issue_id = "9", .summary = "50 percent" },
    });
    struct Case {
        std::string text;
        Keys expected; // newest first
    };
    Case const cases[] = {
        { "", { "KV-9", "KV-8", "AB-10", "KV-6", "KV-5", "KV-4", "KV-3", "KV-2", "KV-1" } },
        { "login", { "KV-1" } },
        { "LOGIN", { "KV-1" } }, // ASCII letters in either case
        { "ab-1", { "AB-10" } }, // the key matches too
        { "rename", { "KV-4", "KV-3" } },
        { "%", { "KV-2" } }, // a percent sign, not "anything"
        { "0%", { "KV-2" } },
        { "_", { "KV-3" } }, // an underscore, not "any one character"
        { "snake_case", { "KV-3" } },
        { "\\", { "AB-10" } },
        { "\\s", { "AB-10" } },
        { "'", { "KV-5" } },
        { "\"quoted\"", { "KV-5" } },
        { "\"; DROP TABLE issues; --", { "KV-6" } },
        { "'; DROP TABLE issues; --", {} },
        { "Ärger", { "KV-8" } },
        { "ärger", {} }, // only ASCII letters fold
        { " Fix", {} }, // not trimmed
        { "zzz", {} },
    };
    for (auto const& c : cases) {
        auto found = get_issues_matching(*db, c.text);
        ASSERT_TRUE(found) << c.text << ": " << found.error().text();
        EXPECT_EQ(keys_of(found.value()), c.expected) << "search text: " << c.text;
    }
    EXPECT_EQ(get_issue_count(*db).value(), 9u);
}

TEST_F(IssueCache, SearchReturnsTheHundredMostRecentlyWritten)
{
    std::vector<IssueUpsert> issues;
    for (int i = 1; i <= 150; ++i)
        issues.push_back({ .issue_key = "KV-" + std::to_string(i), .issue_id = std::to_string(i), .summary = "task" });
    ASSERT_TRUE(upsert_issues(*db, issues));
    ASSERT_TRUE(db->lock().exec("UPDATE issues SET updated_at = CAST(substr(issue_key, 4) AS INTEGER)"));

    auto found = get_issues_matching(*db, "");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 100u);
    EXPECT_EQ(found->front().issue_key, "KV-150");
    EXPECT_EQ(found->back().issue_key, "KV-51");
    EXPECT_EQ(get_issue_count(*db).value(), 150u);
}

TEST_F(IssueCache, BatchUpsertIsAllOrNothing)
{
    upsert({ .issue_key = "KV-1", .issue_id = "1", .summary = "old" });
    ASSERT_TRUE(db->lock().exec("CREATE TRIGGER refuse BEFORE INSERT ON issues WHEN NEW.issue_key = 'KV-3' "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    std::vector<IssueUpsert> const batch {
        { .issue_key = "KV-1", .issue_id = "1", .summary = "new" },
        { .issue_key = "KV-2", .issue_id = "2", .summary = "two" },
        { .issue_key = "KV-3", .issue_id = "3", .summary = "three" },
    };
    auto stored = upsert_issues(*db, batch);
    ASSERT_TRUE(stored.is_error());
    EXPECT_EQ(stored.error().text(), "refused");
    EXPECT_EQ(rows(*db, "SELECT issue_key || ' ' || summary FROM issues"), Keys { "KV-1 old" });

    ASSERT_TRUE(db->lock().exec("DROP TRIGGER refuse"));
    ASSERT_TRUE(upsert_issues(*db, batch));
    EXPECT_EQ(rows(*db, "SELECT issue_key || ' ' || summary FROM issues ORDER BY issue_key"),
        (Keys { "KV-1 new", "KV-2 two", "KV-3 three" }));
}

TEST_F(IssueCache, SuggestionsAreTheUsersOpenIssuesRanked)
{
    auto mine = [](std::string key, std::optional<std::string> category, std::optional<std::int64_t> priority) {
        return IssueUpsert { .issue_key = key, .issue_id = key, .summary = key, .status_category = category, .priority_order = priority, .assignee_email = "ada@example.com", .assignee_account_id = "acc-ada" };
    };
    upsert_in_order({
        mine("NEW-P1", "new", 1),
        mine("PROG-P3", "indeterminate", 3),
        mine("PROG-NONE", "indeterminate", std::nullopt),
        mine("PROG-P1-OLD", "indeterminate", 1),
        mine("PROG-P1-NEW", "indeterminate", 1),
        mine("DONE", "done", 0),
        mine("DONE-CAPS", "Done", 0), // not "done": suggested, ranked with the rest
        mine("NO-CATEGORY", std::nullopt, 0),
        // By e-mail only when the row has no assignee account.
        { .issue_key = "BY-MAIL", .issue_id = "m", .summary = "m", .status_category = "new", .priority_order = 0, .assignee_email = "ada@example.com" },
        { .issue_key = "OTHER-ACC", .issue_id = "o", .summary = "o", .status_category = "new", .priority_order = 0, .assignee_email = "ada@example.com", .assignee_account_id = "acc-bob" },
        { .issue_key = "UNASSIGNED", .issue_id = "u", .summary = "u", .status_category = "new" },
    });

    auto with_account = get_suggested_issues(*db, "acc-ada", "ada@example.com");
    ASSERT_TRUE(with_account) << with_account.error().text();
    EXPECT_EQ(keys_of(*with_account),
        (Keys { "PROG-P1-NEW", "PROG-P1-OLD", "PROG-P3", "PROG-NONE", "BY-MAIL", "NEW-P1", "NO-CATEGORY" }))
        << "capped at 7; DONE-CAPS ranks with NO-CATEGORY and is written earlier";

    ASSERT_TRUE(db->lock().run("DELETE FROM issues WHERE issue_key LIKE 'PROG%'"));
    EXPECT_EQ(keys_of(get_suggested_issues(*db, "acc-ada", "ada@example.com").value()),
        (Keys { "BY-MAIL", "NEW-P1", "NO-CATEGORY", "DONE-CAPS" }));

    // Without an account id only rows without an assignee account match, by e-mail.
    EXPECT_EQ(keys_of(get_suggested_issues(*db, std::nullopt, "ada@example.com").value()), Keys { "BY-MAIL" });
    EXPECT_EQ(keys_of(get_suggested_issues(*db, std::nullopt, "ADA@example.com").value()), Keys {});
    EXPECT_EQ(keys_of(get_suggested_issues(*db, "acc-bob", "bob@example.com").value()), Keys { "OTHER-ACC" });
}

TEST_F(IssueCache, RecentTicketsKeepTheLatestLogPerKey)
{
    upsert({ .issue_key = "KV-1", .issue_id = "1", .summary = "first name" });
    upsert({ .issue_key = "KV-2", .issue_id = "2", .summary = "two" });

    now_ms = 1000;
    ASSERT_TRUE(record_recent_for_issue_id(*db, "1"));
    now_ms = 2000;
    ASSERT_TRUE(record_recent_for_issue_id(*db, "2"));
    ASSERT_TRUE(update_issue_summary(*db, "KV-1", "renamed"));
    now_ms = 3000;
    ASSERT_TRUE(record_recent_for_issue_id(*db, "1"));
    ASSERT_TRUE(record_recent_for_issue_id(*db, "404")) << "an issue the cache lacks: success, nothing written";
    EXPECT_EQ(rows(*db, "SELECT count(*) FROM recent_worklogs"), Keys { "3" });

    EXPECT_EQ(get_recent_tickets(*db, 10).value(),
        (std::vector<RecentTicket> { { "KV-1", "1", "renamed", 3000 }, { "KV-2", "2", "two", 2000 } }));
    EXPECT_EQ(get_recent_tickets(*db, 1).value(), (std::vector<RecentTicket> { { "KV-1", "1", "renamed", 3000 } }));
    EXPECT_TRUE(get_recent_tickets(*db, 0).value().empty());
}

TEST_F(IssueCache, AnUnreadableRowFailsTheWholeList)
{
    upsert({ .issue_key = "KV-1", .issue_id = "1", .summary = "fine" });
    ASSERT_TRUE(db->lock().run("INSERT INTO issues (issue_key, issue_id, summary, updated_at) VALUES ('KV-2', '2', 'bad', 1.5)"));
    auto found = get_issues_matching(*db, "");
    ASSERT_TRUE(found.is_error());
    EXPECT_EQ(found.error().text(), "column updated_at is not an integer");
}

} // namespace
} // namespace kolvex::cache
