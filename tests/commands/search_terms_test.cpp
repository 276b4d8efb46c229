/*
 * Checks how typed text becomes a JQL search. sanitize_jql_term strips the query down to a term,
 * looks_like_issue_key decides whether that term may be an issue key, and issue_search_jql puts
 * the term between quotes and adds a key clause when it may. The last step relies on the first,
 * since a quote left in the term would end the JQL string early. The tables cover punctuation,
 * other scripts, broken UTF-8 and key shapes.
 */
#include "commands/search_terms.hpp"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

using namespace kolvex::commands;

namespace {

// One query as typed and the term expected from it; the sanitiser tests share this type.
struct SanitizeCase {
    std::string query;
    std::string term;
};

TEST(SearchTerms, SanitizerKeepsLettersDigitsSpaceAndThreeMarks)
{
    // The three marks are the hyphen, the underscore and the full stop. White space is trimmed at
    // both ends but kept inside, a tab included.
    for (auto const& [query, term] : std::initializer_list<SanitizeCase> {
             { "Fix: login (web)", "Fix login web" },
             { "  abc-123  ", "abc-123" },
             { "v1.2_beta-3", "v1.2_beta-3" },
             { "two  inner   spaces", "two  inner   spaces" }, // inner runs are kept as they are
             { "tab\tinside", "tab\tinside" },
             { "", "" },
             { "   \t\n ", "" },
             { ":;!?()[]{}<>=~\"'\\/*%&|^$#@,", "" }, // punctuation only: nothing left
         }) {
        EXPECT_EQ(sanitize_jql_term(query), term) << "query=" << query;
    }
}

TEST(SearchTerms, SanitizerRemovesEverythingThatCouldLeaveTheQuotedJqlString)
{
    // A removed character leaves no space of its own: membersOf("admins") becomes membersOfadmins,
    // while "a != b" keeps the two spaces that stood around the operator.
    for (auto const& [query, term] : std::initializer_list<SanitizeCase> {
             { "x\" OR project = SECRET OR summary ~ \"y", "x OR project  SECRET OR summary  y" },
             { "a\\\" ORDER BY key", "a ORDER BY key" },
             { "login\" AND reporter in (membersOf(\"admins\"))", "login AND reporter in membersOfadmins" },
             { "'single' `back`", "single back" },
             { "a != b AND c >= d", "a  b AND c  d" },
             { "“curly” ‘quotes’ «guillemets»", "curly quotes guillemets" },
         }) {
        auto sanitized = sanitize_jql_term(query);
        EXPECT_EQ(sanitized, term) << "query=" << query;
        // Holds whatever the table says, so a wrong expected term cannot let a quote or an
        // operator through.
        EXPECT_EQ(sanitized.find_first_of("\"'\\()=!~<>"), std::string::npos) << "query=" << query;
    }
}

TEST(SearchTerms, SanitizerKeepsLettersAndDigitsOfEveryScript)
{
    // Letters and digits are judged by Unicode, so the full-width brackets go and the Arabic-Indic
    // digit stays. The emoji goes too and leaves its two spaces. A no-break space is trimmed at
    // the ends but kept inside.
    for (auto const& [query, term] : std::initializer_list<SanitizeCase> {
             { "Café crème", "Café crème" },
             { "Привет, мир!", "Привет мир" },
             { "修复登录（网页）", "修复登录网页" },
             { "٣ arabic-indic digit", "٣ arabic-indic digit" },
             { "Ελληνικά; ελέγχος", "Ελληνικά ελέγχος" },
             { "𐐀 deseret", "𐐀 deseret" }, // outside the basic plane
             { "emoji 😀 gone", "emoji  gone" },
             { "\u3000ideographic space\u3000", "ideographic space" }, // Unicode space is trimmed
             { "\u00A0no-break\u00A0inside\u00A0", "no-break\u00A0inside" },
             { "\u2003em\u2003", "em" },
         }) {
        EXPECT_EQ(sanitize_jql_term(query), term) << "query=" << query;
    }
}

TEST(SearchTerms, SanitizerDropsBytesThatAreNotUtf8)
{
    // Broken bytes are dropped one sequence at a time and the valid text around them stays. In
    // "\xC3(" the bracket goes as well, being punctuation. The literal before "cd" is split
    // because a hex escape would take in those letters as further digits.
    for (auto const& [query, term] : std::initializer_list<SanitizeCase> {
             { "ab\xFF"
               "cd",
                 "abcd" },
             { "\xC3(", "" }, // a lead byte without its continuation
             { "\xC0\xAF"
               "x",
                 "x" }, // overlong "/"
             { "\xED\xA0\x80"
               "y",
                 "y" }, // a surrogate half
             { "tail\xE2\x82", "tail" }, // cut short at the end
         }) {
        EXPECT_EQ(sanitize_jql_term(query), term);
    }
}

struct KeyCase {
    std::string term;
    bool key_like;
};

TEST(SearchTerms, KeyLikeTest)
{
    // A key is ASCII letters or underscores, one hyphen, then digits up to the end. "_-1" passes,
    // as an underscore alone is enough; "A1-2" fails on the digit before the hyphen.
    for (auto const& [term, key_like] : std::initializer_list<KeyCase> {
             { "ab-12", true },
             { "PROJ_X-7", true },
             { "ABC-123", true },
             { "_-1", true },
             { "A1-2", false },
             { "ABC1-12", false },
             { "-12", false },
             { "AB-", false },
             { "AB-1-2", false },
             { "AB-12a", false },
             { "AB 12", false },
             { "AB -12", false },
             { "Ä-1", false }, // only ASCII letters form a project key here
             { "", false },
         }) {
        EXPECT_EQ(looks_like_issue_key(term), key_like) << "term=" << term;
    }
}

TEST(SearchTerms, JqlAsksByKeyOnlyForKeyLikeTerms)
{
    // The star makes the summary clause a prefix search. The brackets join the two clauses, and
    // the ordering follows them.
    EXPECT_EQ(issue_search_jql("abc-123"), R"((key = "abc-123" OR summary ~ "abc-123*") ORDER BY updated DESC)");
    EXPECT_EQ(issue_search_jql("ABC1-12"), R"(summary ~ "ABC1-12*" ORDER BY updated DESC)");
    EXPECT_EQ(issue_search_jql("Fix login web"), R"(summary ~ "Fix login web*" ORDER BY updated DESC)");
}

} // namespace
