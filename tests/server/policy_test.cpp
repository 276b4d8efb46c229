// The server's rules without sockets: origins, hosts, the relay's arming address, the key pattern,
// the extension's JSON bodies, the relay's form decoding and the page texts.

#include "commands/sign_in_relay.hpp"
#include "server/policy.hpp"
#include "server/tickets.hpp"
#include "server/wire.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace server = kolvex::server;
namespace commands = kolvex::commands;
using server::OriginPolicy;

namespace {

// The same check runs in two modes. Without an allow list, a known prefix and plain characters are
// enough; with a list, the whole origin must be one of its entries.
TEST(ServerPolicy, ExtensionOrigins)
{
    // The optional tells a missing header from an empty one. Both are refused, but they reach the
    // check as different values.
    struct Case {
        std::optional<std::string> origin;
        bool accepted;
    };
    // A default policy holds no list, so the prefix and the characters alone decide in this table.
    OriginPolicy any;
    for (auto const& [origin, accepted] : std::initializer_list<Case> {
             { std::nullopt, false },
             { "", false },
             { "chrome-extension://abc", true },
             { "moz-extension://0a1b-2c3d", true },
             { "safari-web-extension://5D1E", true },
             { "chrome-extension://", true }, // nothing after the prefix is checked
             { "Chrome-Extension://abc", false }, // the prefix is case-sensitive
             { "chrome-extension:/abc", false }, // single slash
             { "https://example.com", false },
             { "http://127.0.0.1:27420", false },
             { "null", false },
             { "chrome-extension://ab\x01"
               "c",
                 false }, // a control character
             { "chrome-extension://ab\tc", true }, // tabs are visible enough
             { "chrome-extension://ab\xC3\xA9", false }, // not ASCII
         }) {
        // The view only borrows the row's string. That is sound because the rows live until the
        // loop ends.
        std::optional<std::string_view> view = origin ? std::optional<std::string_view>(*origin) : std::nullopt;
        EXPECT_EQ(server::is_extension_origin(view, any), accepted) << (origin ? *origin : "(none)");
    }

    OriginPolicy listed { server::parse_extension_allow_list(" chrome-extension://good,moz-extension://fine ") };
    // Fatal, because the next line reads through the optional.
    ASSERT_TRUE(listed.extension_allow_list);
    EXPECT_EQ(listed.extension_allow_list->size(), 2u);
    EXPECT_TRUE(server::is_extension_origin("chrome-extension://good", listed));
    EXPECT_TRUE(server::is_extension_origin("moz-extension://fine", listed));
    EXPECT_FALSE(server::is_extension_origin("chrome-extension://other", listed));
    // "good2" starts with the listed "good", so this fails if entries are ever compared as
    // prefixes.
    EXPECT_FALSE(server::is_extension_origin("chrome-extension://good2", listed));
    // A text of separators and blanks yields no list at all, not an empty one. The difference
    // matters: a policy without a list goes by the prefix, as in the table above.
    EXPECT_FALSE(server::parse_extension_allow_list("  , ").has_value());
    EXPECT_FALSE(server::parse_extension_allow_list(std::nullopt).has_value());
}

// Name and port must both match. The name ignores case, the port may not be left out, and nothing
// may follow it. "127.0.0.1.evil.example:27420" shows that the name is compared whole, not by its
// beginning.
TEST(ServerPolicy, HostHeader)
{
    struct Case {
        std::optional<std::string> host;
        bool served;
    };
    for (auto const& [host, served] : std::initializer_list<Case> {
             { "127.0.0.1:27420", true },
             { "localhost:27420", true },
             { "LocalHost:27420", true },
             { std::nullopt, false },
             { "", false },
             { "127.0.0.1", false },
             { "127.0.0.1:27421", false },
             { "evil.example:27420", false },
             { "127.0.0.1.evil.example:27420", false },
             { "localhost:27420.evil", false },
             { "[::1]:27420", false },
         }) {
        std::optional<std::string_view> view = host ? std::optional<std::string_view>(*host) : std::nullopt;
        // The second argument is the port the header must carry: with 27420 here, a header that
        // says 27421 is refused.
        EXPECT_EQ(server::is_allowed_host(view, 27420), served) << (host ? *host : "(none)");
    }
}

// A base address is cut down to scheme, lower-case host and port. The port goes when it is the
// scheme's default: ":443/jira" leaves nothing behind under https, while ":8443/" leaves ":8443".
// A scheme other than http or https, a missing scheme or an empty host gives no origin.
TEST(ServerPolicy, SiteOrigins)
{
    struct Case {
        char const* base_url;
        std::optional<std::string> origin;
    };
    for (auto const& [base_url, origin] : std::initializer_list<Case> {
             { "https://acme.atlassian.net", "https://acme.atlassian.net" },
             { "https://ACME.atlassian.net/", "https://acme.atlassian.net" },
             { "https://acme.atlassian.net:443/jira", "https://acme.atlassian.net" },
             { "https://jira.acme.test:8443/", "https://jira.acme.test:8443" },
             { "http://127.0.0.1:8080", "http://127.0.0.1:8080" },
             { "ftp://acme.test", std::nullopt },
             { "acme.atlassian.net", std::nullopt },
             { "https://", std::nullopt },
         })
        EXPECT_EQ(server::site_origin(base_url), origin) << base_url;
}

// The redirect parameter is read from the query and percent-decoded before it is compared, so the
// first two rows mean the same. Scheme, port and path must then match, but the redirect may carry
// a query of its own: "callback%3Fnext%3D1" decodes to "callback?next=1" and still arms.
TEST(ServerPolicy, RelayArmingAddress)
{
    struct Case {
        char const* url;
        bool arms;
    };
    for (auto const& [url, arms] : std::initializer_list<Case> {
             { "https://id.example/authorize?provider=google&redirect_to=http%3A%2F%2F127.0.0.1%3A27420%2Fauth%2Fcallback", true },
             { "https://id.example/authorize?redirect_to=http://127.0.0.1:27420/auth/callback", true },
             { "https://id.example/a?redirect_uri=http%3A%2F%2Flocalhost%3A27420%2Fauth%2Fcallback%3Fnext%3D1", true },
             { "https://id.example/a?x=1&redirect_to=http%3A%2F%2F127.0.0.1%3A27420%2Fauth%2Fcallback#frag", true },
             { "https://id.example/a?redirect_to=http%3A%2F%2F127.0.0.1%3A27421%2Fauth%2Fcallback", false }, // another port
             { "https://id.example/a?redirect_to=http%3A%2F%2F127.0.0.1%3A27420%2Fauth%2Fcallbacks", false }, // another path
             { "https://id.example/a?redirect_to=https%3A%2F%2F127.0.0.1%3A27420%2Fauth%2Fcallback", false }, // https
             { "https://id.example/auth/callback?x=http://127.0.0.1:27421/", false },
             { "https://id.example/a#redirect_to=http://127.0.0.1:27420/auth/callback", false }, // a fragment
             { "http://localhost:5173/?redirect_to=http://127.0.0.1:27420/auth/callback", false }, // not https
             { "https://id.example/a", false },
         })
        EXPECT_EQ(commands::redirects_to_sign_in_relay(url, 27420), arms) << url;
}

// A key is a letter, then letters, digits or underscores, then one hyphen and at least one digit.
// Either case is accepted, and so is the number 0.
TEST(ServerPolicy, IssueKeyPattern)
{
    for (char const* key : { "P-1", "PROJ-123", "p-1", "Proj_2-77", "A1-0" })
        EXPECT_TRUE(server::is_issue_key(key)) << key;
    // Nothing is trimmed or decoded first: a trailing blank, a slash, a query or a percent escape
    // spoils the whole key.
    for (char const* key : { "", "-1", "P-", "1P-2", "P1", "P-1/worklog", "P-1?x=1", "../P-1", "P-1#", "P-1 ", "P--1", "P-1-2",
             "_P-1", "P%2F1-1" })
        EXPECT_FALSE(server::is_issue_key(key)) << key;
    // The longest accepted key has 255 characters: "P-" is 2 and the digits are 253. One digit
    // more is refused.
    EXPECT_TRUE(server::is_issue_key("P-" + std::string(253, '1')));
    EXPECT_FALSE(server::is_issue_key("P-" + std::string(254, '1')));
}

// Case, surrounding blanks and parameters such as the charset do not count. A "+json" suffix needs
// a name before it, so "application/ld+json" passes and "application/+json" does not.
TEST(ServerWire, JsonContentTypes)
{
    for (char const* type : { "application/json", "application/json; charset=utf-8", "Application/JSON", "application/ld+json",
             " application/json " })
        EXPECT_TRUE(server::is_json_content_type(type)) << type;
    for (char const* type : { "text/plain", "text/plain; charset=utf-8", "application/x-www-form-urlencoded", "application/+json",
             "text/json", "" })
        EXPECT_FALSE(server::is_json_content_type(type)) << type;
    EXPECT_FALSE(server::is_json_content_type(std::nullopt));
}

// A body may be an object with named fields or an array with the fields in order, at every level.
// Text that is not JSON gives 400; JSON of the wrong shape gives 422 and names the place of the
// fault.
TEST(ServerWire, ReportBodies)
{
    // Both forms are mixed in one list: the first ticket is an object whose unknown key "extra" is
    // ignored, the second the pair of key and summary.
    auto report = server::read_visible_tickets_payload(
        R"({"tickets":[{"issueKey":"P-1","issueSummary":"A","extra":1},["P-2",""]],"activeIssue":{"issueKey":"P-2","issueSummary":""}})");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->tickets, (std::vector<server::VisibleTicketInput> { { "P-1", "A" }, { "P-2", "" } }));
    ASSERT_TRUE(report->active_issue);
    EXPECT_EQ(report->active_issue->issue_key, "P-2");

    // The array form of the whole payload: tickets first, the active issue second, where null
    // means there is none.
    auto as_array = server::read_visible_tickets_payload(R"([[], null])");
    ASSERT_TRUE(as_array.has_value());
    EXPECT_TRUE(as_array->tickets.empty());
    EXPECT_FALSE(as_array->active_issue);

    struct Case {
        char const* body;
        int status;
        char const* reason; // the text after the refusal's own words
    };
    // The second row holds a complete object followed by stray text. That counts as a syntax
    // error, so it gives 400 and not 422.
    for (auto const& [body, status, reason] : std::initializer_list<Case> {
             { R"({"tickets":[)", 400, nullptr },
             { R"({"tickets":[]} x)", 400, nullptr },
             { R"({})", 422, "missing field `tickets`" },
             { R"({"tickets":[],"tickets":[]})", 422, "duplicate field `tickets`" },
             { R"({"tickets":{}})", 422, "tickets: invalid type: map, expected a sequence" },
             { R"({"tickets":[{"issueKey":"P-1"}]})", 422, "tickets[0]: missing field `issueSummary`" },
             { R"({"tickets":[{"issueKey":5,"issueSummary":""}]})", 422, "tickets[0].issueKey: invalid type: integer `5`, expected a string" },
             { R"({"tickets":[],"activeIssue":{"issueKey":null,"issueSummary":""}})", 422,
                 "activeIssue.issueKey: invalid type: null, expected a string" },
             { R"([[]])", 422, "invalid length 1, expected struct VisibleTicketsPayload with 2 elements" },
             { R"("tickets")", 422, "invalid type: string \"tickets\", expected struct VisibleTicketsPayload" },
         }) {
        auto read = server::read_visible_tickets_payload(body);
        ASSERT_TRUE(read.is_error()) << body;
        EXPECT_EQ(read.error().status, status) << body;
        EXPECT_EQ(read.error().content_type, "text/plain; charset=utf-8");
        // The 400 rows have a null reason, which must not be appended to a std::string. For them
        // only the opening words are compared, as the rest is the parser's own wording.
        if (status == 400)
            EXPECT_TRUE(read.error().body.starts_with("Failed to parse the request body as JSON: ")) << read.error().body;
        else
            EXPECT_EQ(read.error().body, std::string("Failed to deserialize the JSON body into the target type: ") + reason);
    }

    EXPECT_EQ(server::read_start_timer_payload(R"(["P-9"])")->issue_key, "P-9");
    EXPECT_EQ(server::read_start_timer_payload(R"({"issueKey":1})").error().body,
        "Failed to deserialize the JSON body into the target type: issueKey: invalid type: integer `1`, expected a string");
    // The key alone is not enough for this payload, although it is for starting a timer.
    EXPECT_EQ(server::read_active_ticket_payload(R"({"issueKey":"P-1"})").error().status, 422);
}

TEST(ServerWire, FormBodies)
{
    // A raw plus is a blank and "%2B" is a real plus, so "a%2Bb+c" becomes "a+b c". Decoding the
    // escapes before replacing the pluses would turn both into blanks.
    auto fields = server::decode_form("access_token=a%2Bb+c&refresh_token=&other=1&other=2&code", { "access_token", "refresh_token", "code" });
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->at("access_token"), "a+b c");
    EXPECT_EQ(fields->at("refresh_token"), ""); // present, empty
    EXPECT_EQ(fields->at("code"), ""); // a key without "=" is present too
    EXPECT_EQ(fields->size(), 3u); // "other" is ignored, even twice

    // Repeating a wanted field is an error, unlike repeating a field that was not asked for.
    EXPECT_EQ(server::decode_form("code=1&code=2", { "code" }).error(), "duplicate field `code`");
    // The escape is valid but the byte 0xFF is not UTF-8, so U+FFFD takes its place. The cut-off
    // escape on the next line stays as written.
    EXPECT_EQ(server::decode_form("error=%FF", { "error" })->at("error"), "\xEF\xBF\xBD");
    EXPECT_EQ(server::decode_form("error=%4", { "error" })->at("error"), "%4");
}

TEST(ServerWire, Texts)
{
    // The ampersand must not be replaced after the other characters, or "&lt;" would turn into
    // "&amp;lt;".
    EXPECT_EQ(server::html_escape(R"(<b a="1">'x' & y</b>)"), "&lt;b a=&quot;1&quot;&gt;&#x27;x&#x27; &amp; y&lt;/b&gt;");
    EXPECT_EQ(server::presence(std::nullopt), "absent");
    // Only the length is given, never the value: "secret" has 6 characters.
    EXPECT_EQ(server::presence(std::string("secret")), "present(len=6)");
    // An ideographic space in front and a no-break space behind are trimmed with the ASCII blanks;
    // the blank inside stays.
    EXPECT_EQ(server::trim_unicode_white_space("\xE3\x80\x80 \tFix it\xC2\xA0\n"), "Fix it");
    EXPECT_EQ(server::trim_unicode_white_space(" \xE2\x80\x83 "), "");
    // The cap counts characters, not bytes: each of the three letters takes two bytes, so a cap of
    // 2 keeps four bytes and splits no letter.
    EXPECT_EQ(server::cap_characters("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(server::cap_characters("abc", 5), "abc");
    EXPECT_FALSE(server::utf8_problem("ok \xC3\xA9").has_value());
    // The byte 0xC3 announces a second byte, which the text ends without.
    EXPECT_TRUE(server::utf8_problem("bad \xC3").has_value());
}

} // namespace
