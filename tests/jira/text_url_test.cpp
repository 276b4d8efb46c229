// Base64, lossy UTF-8, path-segment encoding and the origin rules.
#include "jira/error.hpp"
#include "jira/text.hpp"
#include "jira/url.hpp"

#include <gtest/gtest.h>

using namespace kolvex::jira;

TEST(JiraText, Base64MatchesRfc4648Vectors)
{
    // The inputs run through the three endings: one byte left over gives two "=", two bytes give
    // one, and a multiple of three gives none.
    for (auto [in, out] : std::initializer_list<std::pair<char const*, char const*>> { { "", "" }, { "f", "Zg==" },
             { "fo", "Zm8=" }, { "foo", "Zm9v" }, { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" },
             { "foobar", "Zm9vYmFy" }, { "me@example.com:", "bWVAZXhhbXBsZS5jb206" } })
        EXPECT_EQ(base64_encode(in), out) << in;
    // The length is passed because the text ends in a zero byte, at which a plain C string would
    // stop. The bits split into 63, 63, 56 and 0, that is "//4A", so this also pins "/" as the
    // character for 63, where the URL alphabet has "_".
    EXPECT_EQ(base64_encode(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(JiraText, LossyUtf8ReplacesEachMaximalInvalidSequence)
{
    // U+FFFD, the replacement character, in its three UTF-8 bytes.
    std::string const R = "\xEF\xBF\xBD";
    // One replacement stands for the longest start of a character that could still have become
    // valid. E2 82 lacks only its third byte and gives one, but A0 can never follow ED, so ED, A0
    // and 80 are replaced singly. Some literals are split because a hex escape takes in every hex
    // digit after it: "\xFFb" would be read as one number.
    for (auto [in, out] : std::initializer_list<std::pair<std::string, std::string>> {
             { "plain", "plain" },
             { "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80" },
             { "a\xFF"
               "b",
                 "a" + R + "b" },
             { "\xE2\x82", R }, // truncated three-byte sequence: one replacement
             { "\xE2\x82"
               "A",
                 R + "A" },
             { "\xC0\xAF", R + R }, // overlong form: each byte on its own
             { "\xED\xA0\x80", R + R + R }, // a surrogate is not UTF-8
             { "\xF4\x90\x80\x80", R + R + R + R }, // beyond U+10FFFF
             { "\x80\x80", R + R },
         }) {
        EXPECT_EQ(utf8_lossy(in), out) << in;
        // Ties the two functions together: text is valid exactly when the lossy conversion leaves
        // it unchanged.
        EXPECT_EQ(is_valid_utf8(in), in == out) << in;
    }
}

TEST(JiraUrl, PathSegmentsCannotChangeThePathOrQuery)
{
    // Letters, digits and "-._~" stay, and other bytes are escaped one by one, so é becomes two
    // escapes. "%" is escaped too, which keeps input that looks like an escape literal. A segment
    // made up of dots alone has each dot escaped, since "." and ".." have a meaning of their own
    // in a path; "..a" is an ordinary name and stays.
    for (auto [in, out] : std::initializer_list<std::pair<char const*, char const*>> {
             { "ABC-123", "ABC-123" },
             { "10001", "10001" },
             { "a.b_c~d", "a.b_c~d" },
             { "A/B", "A%2FB" },
             { "A?x=1#f", "A%3Fx%3D1%23f" },
             { "a b%", "a%20b%25" },
             { ".", "%2E" },
             { "..", "%2E%2E" },
             { "...", "%2E%2E%2E" },
             { "..a", "..a" },
             { "\xC3\xA9", "%C3%A9" },
         })
        EXPECT_EQ(encode_path_segment(in), out) << in;
}

TEST(JiraUrl, CredentialsGoOnlyOverHttpsOrToLoopback)
{
    struct Case {
        char const* url;
        bool parses;
        bool allowed;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "https://example.atlassian.net", true, true },
             { "HTTPS://Example.Atlassian.net:443/x", true, true },
             { "http://example.atlassian.net", true, false },
             { "http://127.0.0.1:8080", true, true },
             { "http://127.9.9.9", true, true },
             { "http://localhost:1", true, true },
             { "http://[::1]:1", true, true },
             { "http://128.0.0.1", true, false },
             { "http://127.0.0.1.evil.example", true, false },
             { "http://localhost.evil.example", true, false },
             { "ftp://127.0.0.1", false, false },
             { "example.atlassian.net", false, false },
             { "", false, false },
         }) {
        auto origin = parse_origin(c.url);
        EXPECT_EQ(origin.has_value(), c.parses) << c.url;
        // Text that does not parse counts as not allowed, and the left side keeps the empty result
        // from being dereferenced.
        EXPECT_EQ(origin && is_allowed_jira_origin(*origin), c.allowed) << c.url;
    }
    // Scheme and host are compared without regard to case, an absent port equals 443 for https,
    // and path and query play no part. The three lines after it change the scheme, the port and
    // the host in turn.
    EXPECT_TRUE(same_origin("https://a.example/x", "HTTPS://A.example:443/y?z"));
    EXPECT_FALSE(same_origin("https://a.example", "http://a.example"));
    EXPECT_FALSE(same_origin("https://a.example", "https://a.example:8443"));
    EXPECT_FALSE(same_origin("https://a.example", "https://b.example"));
}

TEST(JiraErrors, TextFormsAndTheOfflineRule)
{
    EXPECT_EQ(JiraError::api(404, "<html/>").text(), "API error (404): <html/>");
    EXPECT_EQ(JiraError::config("Cannot read x: gone").text(), "Config error: Cannot read x: gone");
    struct Case {
        HttpKind kind;
        bool connect;
        bool timeout;
        bool network;
        char const* text;
    };
    // A failure counts as a network failure if its kind is Request or Body, or if either flag is
    // set. Decode and Builder each appear twice to show that a flag alone turns the answer while
    // the text stays the same.
    for (auto const& c : std::initializer_list<Case> {
             { HttpKind::Builder, false, false, false, "HTTP error: builder error for url (u)" },
             { HttpKind::Request, false, false, true, "HTTP error: error sending request for url (u)" },
             { HttpKind::Redirect, false, false, false, "HTTP error: error following redirect for url (u)" },
             { HttpKind::Body, false, false, true, "HTTP error: request or response body error for url (u)" },
             { HttpKind::Decode, false, false, false, "HTTP error: error decoding response body for url (u)" },
             { HttpKind::Upgrade, false, false, false, "HTTP error: error upgrading connection for url (u)" },
             { HttpKind::Decode, false, true, true, "HTTP error: error decoding response body for url (u)" },
             { HttpKind::Builder, true, false, true, "HTTP error: builder error for url (u)" },
         }) {
        HttpError error { c.kind, c.connect, c.timeout, "u", "detail is never shown" };
        auto jira_error = JiraError::http(error);
        EXPECT_EQ(jira_error.text(), c.text);
        EXPECT_EQ(is_network_failure(jira_error), c.network) << c.text;
    }
    // With a status code the server was reached and has answered, so even 503 is not taken for
    // being offline.
    for (int status : { 401, 404, 500, 503 })
        EXPECT_FALSE(is_network_failure(JiraError::api(std::uint16_t(status), "")));
    EXPECT_FALSE(is_network_failure(JiraError::config("x")));
    // No URL is known here, so the text ends without the "for url" part, and the reason passed in
    // does not appear in it.
    EXPECT_EQ(decode_error("missing key `id`").text(), "HTTP error: error decoding response body");
    EXPECT_FALSE(is_network_failure(decode_error("x")));
}
