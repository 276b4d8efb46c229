// The strict readers of Jira's issue, search, user and worklog records, as fixture tables: each
// row is an answer body and what reading it must give.

#include "jira/records.hpp"
#include "jira/worklog_records.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace kolvex::jira {
namespace {

// Builds an issue around the given members. `extra` lands between "key" and "fields", so a caller
// must end it with a comma, as in `"self":7,`, while `fields` sits alone in its braces and takes
// no outer comma. Malformed rows go through here too, as nothing is checked.
std::string issue(std::string const& fields, std::string const& extra = "")
{
    return R"({"id":"10001","key":"ABC-1",)" + extra + R"("fields":{)" + fields + "}}";
}

// Here `extra` follows the closed array, so it has to start with a comma, the reverse of issue().
// Several issues are joined by the caller with "," before they are passed in.
std::string page(std::string const& issues, std::string const& extra = "")
{
    return R"({"issues":[)" + issues + "]" + extra + "}";
}

// One row: the body, whether it must read, and an optional look at the result. A row without
// `check` asserts only that the body is accepted or refused.
struct IssueCase {
    char const* name;
    std::string body;
    bool ok;
    std::function<void(JqlIssue const&)> check = {};
};

// Runs read_jql_issue alone, without a page around it. The accepted bodies come first, then mostly
// refused ones, with the rows on optional fields of another type in between.
TEST(IssueRecords, FixtureTable)
{
    // An optional field that is absent, null or of another type gives no value, but one of the
    // right type must be whole: `"status":{}` fails for want of its category, while
    // `"assignee":{}` passes because both of its members are optional. Times follow the same
    // split: `"5"` is text and gives no value, whereas 5.0 is a number and fails, although its
    // value is whole. A repeated listed key fails even when both of its values are of another
    // type.
    std::vector<IssueCase> const cases {
        { "minimal", issue(R"("summary":"Fix login")"), true,
            [](JqlIssue const& i) {
                EXPECT_EQ(i.id, "10001");
                EXPECT_EQ(i.key, "ABC-1");
                // The whole struct is compared, so this also proves that the optional fields left
                // out of the initializer stayed empty.
                EXPECT_EQ(i.fields, JqlIssueFields { .summary = "Fix login" });
            } },
        { "every field", issue(R"("summary":"S","status":{"statusCategory":{"key":"indeterminate","id":4,"colorName":"yellow"}},)"
                               R"("priority":{"name":"High","id":"2"},"assignee":{"accountId":"acc-1","emailAddress":"a@x.io"},)"
                               R"("parent":{"key":"ABC-0","fields":{"summary":"Epic","issuetype":{"name":"Epic"}}},)"
                               R"("issuetype":{"name":"Task"},"timespent":3600,"aggregatetimespent":7200,)"
                               R"("timeoriginalestimate":-5,"timeestimate":0,"customfield_10014":"ABC-9")"),
            true,
            [](JqlIssue const& i) {
                // The four times differ, so a reader that swapped two of them would fail here.
                // They also pin two edges: -5 is accepted as it stands, and 0 is a value, not the
                // same as an absent field. Members such as the category's "id" and "colorName"
                // have no place in the expected value and are passed over.
                JqlIssueFields expected { .summary = "S",
                    .status = JiraStatus { { "indeterminate" } },
                    .priority = JiraPriority { "High" },
                    .assignee = JiraAssignee { "acc-1", "a@x.io" },
                    .parent = JiraParent { "ABC-0", { "Epic", JiraIssueType { "Epic" } } },
                    .issuetype = JiraIssueType { "Task" },
                    .timespent = 3600,
                    .aggregatetimespent = 7200,
                    .timeoriginalestimate = -5,
                    .timeestimate = 0,
                    .customfield_10014 = EpicLinkField::Key("ABC-9") };
                EXPECT_EQ(i.fields, expected);
            } },
        { "every optional field null",
            issue(R"("summary":"S","status":null,"priority":null,"assignee":null,"parent":null,"issuetype":null,)"
                  R"("timespent":null,"aggregatetimespent":null,"timeoriginalestimate":null,"timeestimate":null,)"
                  R"("customfield_10014":null)"),
            true, [](JqlIssue const& i) { EXPECT_EQ(i.fields, JqlIssueFields { .summary = "S" }); } },
        { "unknown keys of any type are skipped",
            issue(R"("summary":"S","labels":[1,{"x":null}],"customfield_1":5.5)", R"("self":7,"expand":"x",)"), true },
        { "repeated unknown key is skipped", issue(R"("summary":"S","labels":1,"labels":2)", R"("self":1,"self":2,)"), true },
        { "empty assignee", issue(R"("summary":"S","assignee":{})"), true,
            [](JqlIssue const& i) { EXPECT_EQ(i.fields.assignee, JiraAssignee {}); } },
        { "parent without issuetype", issue(R"("summary":"S","parent":{"key":"P-1","fields":{"summary":"P"}})"), true,
            [](JqlIssue const& i) { EXPECT_EQ(i.fields.parent, (JiraParent { "P-1", { "P", std::nullopt } })); } },
        { "time at the signed 64-bit edge", issue(R"("summary":"S","timespent":9223372036854775807,"timeestimate":-9223372036854775808)"), true,
            [](JqlIssue const& i) {
                // Both ends of int64_t must come through exactly, which a detour through a double
                // would not manage. The refused row with 9223372036854775808 is one above this
                // maximum.
                EXPECT_EQ(i.fields.timespent, INT64_MAX);
                EXPECT_EQ(i.fields.timeestimate, INT64_MIN);
            } },
        { "non-ASCII text", issue(R"("summary":"Caf\u00e9 \ud83d\ude00 ü")"), true,
            [](JqlIssue const& i) { EXPECT_EQ(i.fields.summary, "Café \xF0\x9F\x98\x80 ü"); } },
        { "trailing whitespace", issue(R"("summary":"S")") + " \n\t\r ", true },

        { "missing summary", issue(R"("status":null)"), false },
        { "null summary", issue(R"("summary":null)"), false },
        { "numeric summary", issue(R"("summary":12)"), false },
        { "missing id", R"({"key":"A-1","fields":{"summary":"S"}})", false },
        { "numeric id", R"({"id":10001,"key":"A-1","fields":{"summary":"S"}})", false },
        { "missing fields", R"({"id":"1","key":"A-1"})", false },
        { "fields is an array", R"({"id":"1","key":"A-1","fields":[]})", false },
        { "repeated key", R"({"id":"1","key":"A-1","key":"A-2","fields":{"summary":"S"}})", false },
        { "repeated summary", issue(R"("summary":"S","summary":"T")"), false },
        { "repeated nested key", issue(R"("summary":"S","status":{"statusCategory":{"key":"new","key":"done"}})"), false },
        // An optional field of another type is no value (on some sites "customfield_10014" is
        // another kind of field); one of its own type is read strictly.
        { "optional fields of other types", issue(R"("summary":"S","customfield_10014":10014,"status":"Done","priority":[1],)"
                                                  R"("assignee":{"accountId":5,"emailAddress":{}},"parent":"P-1","issuetype":7,)"
                                                  R"("timespent":"5","aggregatetimespent":true,"timeoriginalestimate":{},"timeestimate":[])"),
            true, [](JqlIssue const& i) { EXPECT_EQ(i.fields, (JqlIssueFields { .summary = "S", .assignee = JiraAssignee {} })); } },
        { "epic link boolean", issue(R"("summary":"S","customfield_10014":false)"), true,
            [](JqlIssue const& i) { EXPECT_EQ(i.fields.customfield_10014, std::nullopt); } },
        { "epic link object", issue(R"("summary":"S","customfield_10014":{"key":"E-1"})"), true,
            [](JqlIssue const& i) { EXPECT_EQ(i.fields.customfield_10014, std::nullopt); } },
        { "epic link array", issue(R"("summary":"S","customfield_10014":["E-1"])"), true,
            [](JqlIssue const& i) { EXPECT_EQ(i.fields.customfield_10014, std::nullopt); } },
        { "parent's issuetype of another type", issue(R"("summary":"S","parent":{"key":"P-1","fields":{"summary":"P","issuetype":"Epic"}})"), true,
            [](JqlIssue const& i) { EXPECT_EQ(i.fields.parent, (JiraParent { "P-1", { "P", std::nullopt } })); } },
        { "repeated optional field of another type", issue(R"("summary":"S","customfield_10014":1,"customfield_10014":2)"), false },
        { "empty status", issue(R"("summary":"S","status":{})"), false },
        { "status category without key", issue(R"("summary":"S","status":{"statusCategory":{"name":"To Do"}})"), false },
        { "priority without name", issue(R"("summary":"S","priority":{})"), false },
        { "parent without fields", issue(R"("summary":"S","parent":{"key":"P-1"})"), false },
        { "parent without key", issue(R"("summary":"S","parent":{"fields":{"summary":"P"}})"), false },
        { "parent fields without summary", issue(R"("summary":"S","parent":{"key":"P-1","fields":{}})"), false },
        { "time with a decimal point", issue(R"("summary":"S","timespent":5.0)"), false },
        { "time with an exponent", issue(R"("summary":"S","timeestimate":1e3)"), false },
        { "time above the signed 64-bit range", issue(R"("summary":"S","aggregatetimespent":9223372036854775808)"), false },
        { "time beyond 64 bits", issue(R"("summary":"S","timeoriginalestimate":99999999999999999999)"), false },
        { "text after the value", issue(R"("summary":"S")") + " x", false },
        { "second value after the first", issue(R"("summary":"S")") + "{}", false },
        { "truncated", R"({"id":"1","key":"A-1","fields":{"summary":"S")", false },
        { "invalid UTF-8 in a string", issue("\"summary\":\"\xC3\x28\""), false },
        { "top level array", "[]", false },
        { "empty body", "", false },
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // in the message tells which one failed.
    for (auto const& c : cases) {
        auto result = read_jql_issue(c.body);
        // A row can also fail because a bad body was accepted. Then there is no error to print,
        // hence the test of `result` before error() is called.
        EXPECT_EQ(result.has_value(), c.ok) << c.name << ": " << (result ? "" : result.error().message);
        // Both conditions are needed: `check` dereferences the record, and calling an empty
        // std::function throws.
        if (result && c.check)
            c.check(*result);
    }
}

// Messages are compared in full, because the path in front is what leads a maintainer to the
// faulty member in a long answer.
TEST(IssueRecords, FailureNamesThePlace)
{
    // Only the second issue is bad. Array positions in the path count from zero, so the message
    // has to start at /issues/1, and it goes down to the field itself.
    auto result = read_jql_search_response(page(issue(R"("summary":"S")") + "," + issue(R"("summary":"S","timespent":1.5)")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "/issues/1/fields/timespent: expected a whole number, found a number with a fraction or exponent");

    // For a repetition the path ends at the object that holds the key twice, here the parent, and
    // the key is named in the text after it. A wrong value, as above, is reported with its own key
    // at the end of the path.
    result = read_jql_search_response(page(issue(R"("summary":"S","parent":{"key":"P","key":"Q","fields":{"summary":"P"}})")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "/issues/0/fields/parent: key \"key\" occurs more than once");

    // A key holding "/" and "~" still points at the right member.
    auto user = read_jira_user(R"({"accountId":"a","displayName":"d","avatarUrls":{"a/b~c":7}})");
    ASSERT_FALSE(user);
    // JSON Pointer writes "/" as ~1 and "~" as ~0, so the member `a/b~c` becomes `a~1b~0c`.
    // Unescaped, its slash would look like one more level of nesting.
    EXPECT_EQ(user.error().message, "/avatarUrls/a~1b~0c: avatar URL is not a string");
}

// The readers refuse a repeated key only if it is one they read, and only within a single object.
// The three bodies try the two ways this could go wrong, mixing up objects and missing a real
// repetition.
TEST(IssueRecords, RepeatedKeyIsJudgedPerObject)
{
    // "key" appears in the issue and in its parent: the same name in two objects is no repetition.
    auto result = read_jql_issue(issue(R"("summary":"S","parent":{"key":"P-1","fields":{"summary":"P"}})"));
    ASSERT_TRUE(result) << result.error().message;
    // Repetition inside a sibling element of an array does not leak into the next element.
    auto search = read_jql_search_response(page(issue(R"("summary":"S","x":1,"x":2)") + "," + issue(R"("summary":"T")")));
    ASSERT_TRUE(search) << search.error().message;
    // The first issue holds "x" twice, but "x" is not a key the reader uses, so both issues must
    // survive.
    EXPECT_EQ(search->issues.size(), 2u);
    // But a repeated listed key in the second element fails the page.
    search = read_jql_search_response(page(issue(R"("summary":"S")") + "," + issue(R"("summary":"T","summary":"U")")));
    EXPECT_FALSE(search);
}

// The defaults for `issues` and `token` serve the failing rows, where neither is compared. For a
// page that reads, they mean no issues and no further page.
struct SearchCase {
    char const* name;
    std::string body;
    bool ok;
    std::size_t issues = 0;
    std::optional<std::string> token = std::nullopt;
};

// Covers what belongs to the page itself: the issue list, the token, and how a fault in one issue
// affects the rest.
TEST(SearchRecords, FixtureTable)
{
    // An absent and a null "nextPageToken" both mean the last page, but a numeric one fails the
    // page instead of passing for the end, which would silently cut a search short. "issues" has
    // no such leeway: absent, null or not an array, it fails. An issue without a summary takes the
    // whole page down, while an odd "customfield_10014" costs only that field, and both issues are
    // still counted.
    std::vector<SearchCase> const cases {
        { "empty last page", R"({"issues":[]})", true, 0 },
        { "null token is the last page", R"({"issues":[],"nextPageToken":null})", true, 0 },
        { "token", page(issue(R"("summary":"S")"), R"(,"nextPageToken":"tok-2","isLast":false)"), true, 1, "tok-2" },
        { "missing issues", R"({"nextPageToken":"x"})", false },
        { "null issues", R"({"issues":null})", false },
        { "issues not an array", R"({"issues":{}})", false },
        { "numeric token", R"({"issues":[],"nextPageToken":2})", false },
        { "repeated token", R"({"issues":[],"nextPageToken":"a","nextPageToken":"b"})", false },
        { "repeated issues", R"({"issues":[],"issues":[]})", false },
        { "one bad issue fails the page", page(issue(R"("summary":"S")") + "," + issue(R"("customfield_10014":"E-1")")), false },
        { "an optional field of another type fails nothing", page(issue(R"("summary":"S")") + "," + issue(R"("summary":"S","customfield_10014":1)")), true, 2 },
        { "issue that is not an object", R"({"issues":["ABC-1"]})", false },
    };
    for (auto const& c : cases) {
        auto result = read_jql_search_response(c.body);
        EXPECT_EQ(result.has_value(), c.ok) << c.name << ": " << (result ? "" : result.error().message);
        // The count and the token exist only on a page that was read, so refused rows end with the
        // check above.
        if (result) {
            EXPECT_EQ(result->issues.size(), c.issues) << c.name;
            EXPECT_EQ(result->next_page_token, c.token) << c.name;
        }
    }
}

// Works as IssueCase does, with a check on the user record instead.
struct UserCase {
    char const* name;
    std::string body;
    bool ok;
    std::function<void(JiraUser const&)> check = {};
};

// The account id and the display name are required as text. The e-mail address and the avatars are
// optional, each with its own rule for null.
TEST(UserRecords, FixtureTable)
{
    std::vector<UserCase> const cases {
        { "full",
            R"({"self":"x","accountId":"5b10","displayName":"Ann","emailAddress":"ann@x.io","active":true,)"
            R"("avatarUrls":{"48x48":"https://a/48","16x16":"https://a/16"}})",
            true,
            [](JiraUser const& u) {
                // The body lists 48x48 before 16x16 and the expected value the other way round.
                // They still have to be equal, since the avatars are looked up by size and their
                // order in the answer carries no meaning. "self" and "active" are not part of the
                // record.
                EXPECT_EQ(u, (JiraUser { "5b10", "Ann", "ann@x.io", { { "16x16", "https://a/16" }, { "48x48", "https://a/48" } } }));
            } },
        { "no avatarUrls gives an empty map", R"({"accountId":"a","displayName":"d"})", true,
            [](JiraUser const& u) {
                // Absent avatars become an empty map, not an empty optional, so a caller can
                // search it without a test first. Null is not treated as absent here: the row with
                // `"avatarUrls":null` must fail, whereas a null e-mail address is accepted.
                EXPECT_TRUE(u.avatar_urls.empty());
                EXPECT_EQ(u.email_address, std::nullopt);
            } },
        { "null email", R"({"accountId":"a","displayName":"d","emailAddress":null})", true },
        { "null avatarUrls", R"({"accountId":"a","displayName":"d","avatarUrls":null})", false },
        { "avatar URL not text", R"({"accountId":"a","displayName":"d","avatarUrls":{"48x48":null}})", false },
        { "avatarUrls an array", R"({"accountId":"a","displayName":"d","avatarUrls":[]})", false },
        { "missing displayName", R"({"accountId":"a"})", false },
        { "null accountId", R"({"accountId":null,"displayName":"d"})", false },
        { "repeated accountId", R"({"accountId":"a","accountId":"b","displayName":"d"})", false },
        { "repeated avatarUrls", R"({"accountId":"a","displayName":"d","avatarUrls":{},"avatarUrls":{}})", false },
    };
    // The "null email" row has no check, so for it this loop shows only that the body is accepted.
    for (auto const& c : cases) {
        auto result = read_jira_user(c.body);
        EXPECT_EQ(result.has_value(), c.ok) << c.name << ": " << (result ? "" : result.error().message);
        if (result && c.check)
            c.check(*result);
    }
}

// A complete worklog whose `extra` comes last and so must begin with a comma. Because it follows
// the regular members, it can also repeat one of them: `,"id":"101"` gives the object a second
// "id" for the row that must be refused.
std::string worklog(std::string const& extra = "")
{
    return R"({"id":"100","issueId":"10001","author":{"accountId":"acc","displayName":"Ann"},)"
           R"("started":"2024-05-06T09:30:00.000+0200","timeSpentSeconds":3600)"
        + extra + "}";
}

// The check receives the whole page, as some rows look at the total and others at single entries.
struct WorklogPageCase {
    char const* name;
    std::string body;
    bool ok;
    std::function<void(PageOfWorklogs const&)> check = {};
};

// Reads whole pages, since the total and the way one entry affects its neighbours can be seen only
// there.
TEST(WorklogRecords, FixtureTable)
{
    // The two bad durations are made by replacing the four characters of 3600. The position comes
    // from a second worklog() call, which is fine because both calls build the same text. "60.0"
    // is refused for the way it is written, though it equals 60. An absent total reads as 0, but a
    // null or negative one fails the page.
    std::vector<WorklogPageCase> const cases {
        { "full entry",
            R"({"startAt":0,"maxResults":5000,"total":1,"worklogs":[)" + worklog(R"(,"comment":{"type":"doc","version":1,"content":[]},"updateAuthor":{})") + "]}",
            true,
            [](PageOfWorklogs const& p) {
                // ASSERT leaves only the function it stands in, here the lambda, which is enough
                // to keep the indexing below from running on an empty list. It also requires that
                // the lambda return void.
                ASSERT_EQ(p.worklogs.size(), 1u);
                auto const& w = p.worklogs[0];
                EXPECT_EQ(p.total, 1u);
                EXPECT_EQ(w.id, "100");
                EXPECT_EQ(w.issue_id, "10001");
                EXPECT_EQ(w.author, (WorklogAuthor { "acc", "Ann" }));
                // The start time is kept as the text received, offset included. Nothing here
                // parses it, and other rows pass with just "s".
                EXPECT_EQ(w.started, "2024-05-06T09:30:00.000+0200");
                EXPECT_EQ(w.time_spent_seconds, 3600u);
                // Guards the dereference below, where a missing comment would otherwise be
                // undefined behaviour.
                ASSERT_TRUE(w.comment);
                // Kept raw, in the order Jira sent it.
                EXPECT_EQ(w.comment->dump(), R"({"type":"doc","version":1,"content":[]})");
            } },
        { "no total gives 0", "{\"worklogs\":[" + worklog() + "]}", true,
            [](PageOfWorklogs const& p) { EXPECT_EQ(p.total, 0u); } },
        { "null comment is no comment", "{\"worklogs\":[" + worklog(R"(,"comment":null)") + "]}", true,
            [](PageOfWorklogs const& p) { EXPECT_EQ(p.worklogs.at(0).comment, std::nullopt); } },
        { "text comment kept raw", "{\"worklogs\":[" + worklog(R"(,"comment":"plain")") + "]}", true,
            [](PageOfWorklogs const& p) { EXPECT_EQ(p.worklogs.at(0).comment, Json("plain")); } },
        { "author without displayName", R"({"worklogs":[{"id":"1","issueId":"2","author":{"accountId":"a"},"started":"s","timeSpentSeconds":0}]})", true,
            [](PageOfWorklogs const& p) { EXPECT_EQ(p.worklogs.at(0).author.display_name, std::nullopt); } },
        { "no worklogs", R"({"total":5})", false },
        { "null total", R"({"total":null,"worklogs":[]})", false },
        { "negative total", R"({"total":-1,"worklogs":[]})", false },
        // "author" is optional: absent, null, of another type, or without an account id, the worklog
        // has no known author and the list still reads.
        { "missing author", R"({"worklogs":[{"id":"1","issueId":"2","started":"s","timeSpentSeconds":60},)" + worklog() + "]}", true,
            [](PageOfWorklogs const& p) {
                // The entry without an author comes first, so this also shows that it is neither
                // dropped nor given the author of the entry after it.
                ASSERT_EQ(p.worklogs.size(), 2u);
                EXPECT_EQ(p.worklogs[0].author, WorklogAuthor {});
                EXPECT_EQ(p.worklogs[1].author, (WorklogAuthor { "acc", "Ann" }));
            } },
        { "author of other types", R"({"worklogs":[{"id":"1","issueId":"2","author":{},"started":"s","timeSpentSeconds":60},)"
                                   R"({"id":"3","issueId":"2","author":null,"started":"s","timeSpentSeconds":60},)"
                                   R"({"id":"4","issueId":"2","author":"acc","started":"s","timeSpentSeconds":60},)"
                                   R"({"id":"5","issueId":"2","author":{"accountId":7,"displayName":1},"started":"s","timeSpentSeconds":60}]})",
            true,
            [](PageOfWorklogs const& p) {
                // The four authors are an empty object, null, plain text, and an object whose
                // members have the wrong types. Each must give the same empty author, and the ids
                // in the messages tell them apart.
                ASSERT_EQ(p.worklogs.size(), 4u);
                for (auto const& w : p.worklogs)
                    EXPECT_EQ(w.author, WorklogAuthor {}) << w.id;
            } },
        { "missing started", R"({"worklogs":[{"id":"1","issueId":"2","author":{"accountId":"a"},"timeSpentSeconds":60}]})", false },
        { "numeric id", R"({"worklogs":[{"id":1,"issueId":"2","author":{"accountId":"a"},"started":"s","timeSpentSeconds":60}]})", false },
        { "negative duration", "{\"worklogs\":[" + worklog().replace(worklog().find("3600"), 4, "-60") + "]}", false },
        { "fractional duration", "{\"worklogs\":[" + worklog().replace(worklog().find("3600"), 4, "60.0") + "]}", false },
        { "repeated id", "{\"worklogs\":[" + worklog(R"(,"id":"101")") + "]}", false },
    };
    // The page is read in one go, so a single bad worklog shows up as a failed result for the row,
    // never as a shorter list.
    for (auto const& c : cases) {
        auto result = read_page_of_worklogs(c.body);
        EXPECT_EQ(result.has_value(), c.ok) << c.name << ": " << (result ? "" : result.error().message);
        if (result && c.check)
            c.check(*result);
    }
}

// The answer to a single worklog is read into a smaller record than a list entry, with neither
// author nor comment.
TEST(WorklogRecords, Response)
{
    // "self" and the empty author are there to show that they do not disturb the reading.
    auto ok = read_worklog_response(R"({"self":"u","id":"7","issueId":"10001","started":"2024-01-01T00:00:00.000+0000","timeSpentSeconds":120,"author":{}})");
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(*ok, (WorklogResponse { "7", "10001", "2024-01-01T00:00:00.000+0000", 120 }));
    // Leaves out the duration, which is required. The next line gives the issue id as a number,
    // which is not converted to text.
    EXPECT_FALSE(read_worklog_response(R"({"id":"7","issueId":"10001","started":"s"})"));
    EXPECT_FALSE(read_worklog_response(R"({"id":"7","issueId":10001,"started":"s","timeSpentSeconds":1})"));
}

// Seconds are cut down to whole minutes, except that 1 to 59 are raised to 60 so that a short
// piece of work does not become zero. Zero itself stays zero. For example, 119 gives 60, and 3599
// gives 59 * 60 = 3540.
TEST(WorklogRecords, RoundedSeconds)
{
    struct Case {
        uint64_t in, out;
    };
    // The last row guards against overflow: UINT64_MAX is 15 above a multiple of 60, so cutting
    // down stays in range, while any scheme that first adds to the input would wrap round to a
    // small number.
    for (auto [in, out] : std::initializer_list<Case> { { 0, 0 }, { 1, 60 }, { 59, 60 }, { 60, 60 }, { 61, 60 },
             { 119, 60 }, { 120, 120 }, { 179, 120 }, { 3599, 3540 }, { 3600, 3600 },
             { UINT64_MAX, UINT64_MAX / 60 * 60 } })
        EXPECT_EQ(rounded_worklog_seconds(in), out) << "in=" << in;
}

// Compares the dumped text, not the parsed values, because the order of the keys and the absence
// of unset ones are what is being tested.
TEST(WorklogRecords, BodyKeyOrderAndAbsentKeys)
{
    Json comment = Json::parse(R"({"content":[],"type":"doc","version":1})");
    // An unset comment leaves its key out altogether. Writing null would be a different request
    // body, with an explicit value for the comment.
    EXPECT_EQ((CreateWorklogBody { "S", 60, std::nullopt }).to_json().dump(), R"({"started":"S","timeSpentSeconds":60})");
    // "comment" comes after "timeSpentSeconds", so the keys stand in the order they were added and
    // are not sorted. A Json type that sorts its keys would break this line.
    EXPECT_EQ((CreateWorklogBody { "S", 60, comment }).to_json().dump(),
        R"({"started":"S","timeSpentSeconds":60,"comment":{"content":[],"type":"doc","version":1}})");
    // In an update the start time may be unset as well, leaving the duration as the only key.
    EXPECT_EQ((UpdateWorklogBody { std::nullopt, 120, std::nullopt }).to_json().dump(), R"({"timeSpentSeconds":120})");
    EXPECT_EQ((UpdateWorklogBody { "S", 120, comment }).to_json().dump(),
        R"({"started":"S","timeSpentSeconds":120,"comment":{"content":[],"type":"doc","version":1}})");
}

} // namespace
} // namespace kolvex::jira

// Text from outside is read under bounds: its size, and how deep arrays and objects nest, are
// checked before anything of it is built; the places of repeated keys are kept.
TEST(StrictReader, LimitsAndRepeatedPlaces)
{
    // The first number bounds the size in bytes, the second the depth of nesting. Both are
    // inclusive: 64 bytes and four levels still pass.
    kolvex::jira::ParseLimits const limits { 64, 4 };
    // An empty `error` means that the text must parse.
    struct Case {
        std::string text;
        std::optional<std::string> error;
    };
    // Only arrays and objects count as levels: a number inside the fourth object is accepted, an
    // empty array in the same place is a fifth level. The two quotes count towards the size, so 62
    // letters make 64 bytes and 63 make 65. The row of 400,000 brackets breaks both bounds and
    // must report the size, which fixes the order of the two checks.
    Case const cases[] = {
        { "[[[[1]]]]", std::nullopt }, // four levels
        { "[[[[[1]]]]]", "nested deeper than 4 levels" },
        { R"({"a":{"b":{"c":{}}}})", std::nullopt },
        { R"({"a":{"b":{"c":{"d":1}}}})", std::nullopt },
        { R"({"a":{"b":{"c":{"d":[]}}}})", "nested deeper than 4 levels" },
        { std::string(200'000, '[') + std::string(200'000, ']'), "larger than 64 bytes" },
        { "\"" + std::string(62, 'x') + "\"", std::nullopt }, // 64 bytes
        { "\"" + std::string(63, 'x') + "\"", "larger than 64 bytes" },
    };
    // Success and failure are folded into one optional message, so a single comparison covers
    // both. Only the first 40 characters are printed, as one text is 400,000 long.
    for (auto const& c : cases) {
        auto document = kolvex::jira::StrictDocument::parse(c.text, limits);
        EXPECT_EQ(document.is_error() ? std::optional(document.error().message) : std::nullopt, c.error) << c.text.substr(0, 40);
    }
    // Without a size bound, depth alone stops text nested without end at once.
    auto deep = kolvex::jira::StrictDocument::parse(std::string(1'000'000, '[') + std::string(1'000'000, ']'), { 0, 64 });
    // A size bound of 0 stands for no bound, or these two million bytes would have been refused
    // for their size.
    ASSERT_TRUE(deep.is_error());
    EXPECT_EQ(deep.error().message, "nested deeper than 64 levels");

    auto document = kolvex::jira::StrictDocument::parse(R"({"a":[{"k":1,"k":2,"j":0}],"a":3,"x/y":{"~":1,"~":2}})", limits);
    ASSERT_TRUE(document.has_value());
    // Repetition does not fail the parse; it is recorded for the readers to judge. The place
    // /a/0/k lies inside the first "a", whose value is replaced by the second, and it must be kept
    // all the same. The escapes are those of JSON Pointer, so `x/y` is written `x~1y`.
    EXPECT_EQ(document.value().repeated_places(), (std::set<std::string> { "/a", "/a/0/k", "/x~1y/~0" }));
    auto root = document.value().release_root();
    // The later of two values wins, so "a" is the number 3 and the array before it is gone.
    EXPECT_EQ(root["a"], 3);
}
