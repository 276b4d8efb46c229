// The request frame and the error table of JiraClient, against the fake Jira on 127.0.0.1.
#include "fakes/jira/fake_jira.hpp"
#include "jira/client.hpp"
#include "jira/url.hpp"
#include "support/temp_env.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

using namespace kolvex;
using namespace kolvex::jira;
using fake::FakeJira;
using fake::FakeResponse;

namespace {

// Short time-outs keep the stall and time-out cases quick.
ClientOptions quick()
{
    ClientOptions options;
    // Both limits have to stay well below the 3 second bound that the error table puts on each
    // case; the defaults of 8 and 30 seconds would break it.
    options.connect_timeout = std::chrono::milliseconds(2000);
    options.request_timeout = std::chrono::milliseconds(400);
    return options;
}

JiraClient client_for(std::string const& base, ClientOptions options = quick())
{
    // The credentials are fixed, so tests compare the header they receive with
    // client.authorization() instead of spelling out its value.
    return JiraClient(base, "me@example.com", "token-1", std::move(options));
}

// This is only a path. The error table also appends it to the base URL to build the address
// expected in messages.
constexpr char const* MYSELF = "/rest/api/3/myself";

} // namespace

TEST(JiraClientFrame, TrailingSlashesAreRemovedAndHeadersGoOut)
{
    FakeJira jira;
    jira.route("GET", "/rest/api/3/myself", [](auto const&, auto const&) { return FakeResponse::json(200, { { "accountId", "a1" } }); });
    // All three slashes have to go. If one stayed, the target would start with two slashes and no
    // longer equal the path checked below.
    JiraClient client(jira.base_url() + "///", "user", "pass", quick());
    EXPECT_EQ(client.base_url(), jira.base_url());
    auto answer = client.get_json(MYSELF);
    ASSERT_TRUE(answer.has_value()) << answer.error().text();
    EXPECT_EQ((*answer)["accountId"], "a1");

    auto request = jira.last_request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->target, "/rest/api/3/myself");
    // Basic authentication joins user and password with a colon and encodes the result as Base64,
    // so this value follows from the two constructor arguments.
    EXPECT_EQ(request->header("Authorization"), "Basic dXNlcjpwYXNz");
    EXPECT_EQ(request->header("Accept"), "application/json");
    // A GET has no body, so it must not announce a content type.
    EXPECT_FALSE(request->header("Content-Type"));
}

TEST(JiraClientFrame, EmptyTokenStillAuthorizesWithEmailAndColon)
{
    // Nothing is sent in this test. A client built from the settings alone takes the default
    // time-outs, and it trims the trailing slash just as the other constructor does.
    JiraConfig config { "https://example.atlassian.net/", "user", "", std::nullopt, std::nullopt };
    JiraClient client(config);
    EXPECT_EQ(client.authorization(), "Basic dXNlcjo=");
    EXPECT_EQ(client.base_url(), "https://example.atlassian.net");
    EXPECT_EQ(client.options().connect_timeout, std::chrono::seconds(8));
    EXPECT_EQ(client.options().request_timeout, std::chrono::seconds(30));
}

TEST(JiraClientFrame, MethodsSendJsonBodiesAndAcceptAsSpecified)
{
    FakeJira jira;
    jira.set_fallback([](fake::FakeRequest const& request) {
        if (request.method == "DELETE")
            return FakeResponse::no_content();
        // POST is answered with 201 and PUT with 200, so the client has to take both as success.
        return FakeResponse::json(request.method == "POST" ? 201 : 200, { { "id", "10" } });
    });
    auto client = client_for(jira.base_url());
    Json body = Json::object();
    body["started"] = "2024-05-06T07:30:00.000+0000";
    body["timeSpentSeconds"] = 60;

    ASSERT_TRUE(client.post_json("/rest/api/3/issue/10001/worklog", body).has_value());
    ASSERT_TRUE(client.put_json("/rest/api/3/issue/10001/worklog/10", body).has_value());
    ASSERT_TRUE(client.delete_resource("/rest/api/3/issue/10001/worklog/10").has_value());

    // The log is in order of arrival, so the indexes below follow the three calls above.
    auto log = jira.requests();
    ASSERT_EQ(log.size(), 3u);
    for (int i : { 0, 1 }) {
        EXPECT_EQ(log[i].header("Accept"), "application/json");
        EXPECT_EQ(log[i].header("Content-Type"), "application/json");
        // Key order is kept: the body goes out byte for byte as composed.
        EXPECT_EQ(log[i].body, R"({"started":"2024-05-06T07:30:00.000+0000","timeSpentSeconds":60})");
    }
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[1].method, "PUT");
    EXPECT_EQ(log[2].method, "DELETE");
    // A delete expects no JSON back, so it accepts any type.
    EXPECT_EQ(log[2].header("Accept"), "*/*");
    EXPECT_TRUE(log[2].body.empty());
    for (auto const& request : log)
        EXPECT_EQ(request.header("Authorization"), client.authorization());
}

TEST(JiraClientFrame, OutsideTextStaysOnePathSegment)
{
    FakeJira jira;
    jira.set_fallback([](auto const&) { return FakeResponse::json(200, Json::object()); });
    auto client = client_for(jira.base_url());
    // Pasted in raw, each key would change the address: the slash adds a segment, the question
    // mark starts a query, the hash starts a fragment, and the dots are path steps that URL
    // handling may fold away. The last key already contains "%2F", so its percent sign must be
    // escaped too, or the server would decode it to a slash.
    for (std::string key : { "A/B?x=1#f", "..", ".", "ABC-1 %2F" }) {
        // With the log emptied, the last request can only belong to the current key.
        jira.clear_requests();
        auto answer = client.get_json("/rest/api/3/issue/" + encode_path_segment(key) + "/worklog");
        ASSERT_TRUE(answer.has_value()) << key << ": " << answer.error().text();
        auto request = jira.last_request();
        ASSERT_TRUE(request);
        // The target must arrive exactly as composed, which shows that nothing on the way
        // normalises the dots or escapes the text a second time.
        EXPECT_EQ(request->target, "/rest/api/3/issue/" + encode_path_segment(key) + "/worklog") << key;
        EXPECT_EQ(request->raw_query, "") << key;
        // Decoding the path once has to give back the original key, so the encoding loses nothing.
        EXPECT_EQ(fake::percent_decode(request->raw_path), "/rest/api/3/issue/" + key + "/worklog") << key;
    }
}

TEST(JiraClientFrame, AFailedRequestIsSentOnceAndTheClientStaysUsable)
{
    FakeJira jira;
    jira.route("GET", "/rest/api/3/myself", [](auto const&, auto const&) { return FakeResponse::json(200, { { "accountId", "a1" } }); });
    // The injected answer takes precedence over the route and is used up by one request, so the
    // second call below reaches the normal answer.
    jira.inject("GET", "", FakeResponse::cut_body(200, "{\"acc", 500));
    auto client = client_for(jira.base_url());
    auto copy = client; // copies share the transport
    auto first = client.get_json(MYSELF);
    ASSERT_TRUE(first.is_error());
    EXPECT_TRUE(is_network_failure(first.error()));
    // A count of 1 shows that the client did not quietly repeat the failed request. For a POST
    // such a repeat could create an entry twice.
    EXPECT_EQ(jira.request_count(), 1u);
    // The second call goes through the copy, so a failure seen by one client must not spoil the
    // transport both of them use.
    auto second = copy.get_json(MYSELF);
    ASSERT_TRUE(second.has_value()) << second.error().text();
    EXPECT_EQ(jira.request_count(), 2u);
}

// Every way a request can fail, with the exact text callers see and the offline rule's verdict.
TEST(JiraClientErrors, TextsAndNetworkFailureClassification)
{
    // Declared before the TLS server so that it is destroyed after it, and the certificate files
    // outlive their user.
    kolvex::testing::TempDir cert_dir;
    auto tls_files = fake::make_self_signed_certificate(cert_dir.path());

    FakeJira jira;
    FakeJira tls_jira(FakeJira::Options { tls_files, 0, std::chrono::milliseconds(20000) });
    fake::EmptyReplyServer empty_reply;
    std::string refused = fake::refused_base_url();
    jira.route("GET", "/rest/api/3/myself", [](auto const&, auto const&) { return FakeResponse::json(200, { { "accountId", "a1" } }); });
    // The route points at itself, so the client must give up following by its own limit.
    jira.route("GET", "/loop", [&](auto const&, auto const&) { return FakeResponse::redirect(302, "/loop"); });

    // The set-up is a function, not a ready base URL, because several cases share one fake server.
    // An answer injected while the table was being built would be waiting for whichever case came
    // first, so each one is arranged just before its own request.
    struct Case {
        char const* name;
        std::function<std::string()> arrange; // returns the base URL to use
        std::string expected_text; // "{url}" stands for the request address
        // True when no complete answer could be had: no connection, a failed TLS handshake, a
        // time-out, or a 200 body that breaks off. Once an error status has arrived it is false,
        // even if the body is cut: the 502 case is an API error with empty text, and its partial
        // body is dropped. Addresses that cannot be used and redirect loops are false as well,
        // since being online would not help.
        bool network_failure;
        std::string path = MYSELF;
    };
    // The inner lambda keeps its own copy of the address, because the parameter is gone by the
    // time the case runs.
    auto at = [&](std::string base) { return [base] { return base; }; };
    // A failed login is reported as 401 whatever the real status was, and the real status moves
    // into the text. From a list such as "OUT, authentication_denied" only the matching reason is
    // quoted, in its original case. A genuine 401 is the exception and keeps its own body.
    auto with_login_reason = [](FakeResponse response, std::string reason) {
        response.headers.emplace_back("X-Seraph-LoginReason", std::move(reason));
        return response;
    };
    // The server is captured by reference and the response by value, since the response parameter
    // ends with this call while the server lives through the whole test.
    auto inject = [&](FakeResponse response) {
        return [&jira, response] {
            jira.inject("GET", "", response);
            return jira.base_url();
        };
    };
    // In the invalid UTF-8 case, the bytes ff and fe each become one replacement character, while
    // e2 82, the start of an unfinished three-byte character, becomes a single one. That makes
    // three in the expected text.
    std::vector<Case> cases {
        { "404 with an HTML body", inject(FakeResponse::text(404, "<html><body>Not here</body></html>", "text/html")),
            "API error (404): <html><body>Not here</body></html>", false },
        { "error body with invalid UTF-8", inject(FakeResponse::text(500, "bad \xff\xfe end \xe2\x82")),
            "API error (500): bad \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD", false },
        { "error body that breaks off", inject(FakeResponse::cut_body(502, "partial", 200)), "API error (502): ", false },
        { "200 that is not JSON", inject(FakeResponse::text(200, "<html>login</html>", "text/html")),
            "HTTP error: error decoding response body", false },
        { "200 body that breaks off", inject(FakeResponse::cut_body(200, "{\"accountId\":", 300)),
            "HTTP error: request or response body error for url ({url})", true },
        { "stall past the time-out", inject(FakeResponse::stall()), "HTTP error: error sending request for url ({url})", true },
        { "refused port", at(refused), "HTTP error: error sending request for url ({url})", true },
        { "empty reply", at(empty_reply.base_url()), "HTTP error: error sending request for url ({url})", true },
        { "self-signed certificate", at(tls_jira.base_url()), "HTTP error: error sending request for url ({url})", true },
        { "wrong credentials", [&] { jira.require_authorization("Basic other"); return jira.base_url(); },
            "API error (401): Client must be authenticated to access this resource.", false },
        // Served to an anonymous user after a failed login: the login's refusal, whatever the status.
        { "200 to a failed login", inject(with_login_reason(FakeResponse::json(200, Json { { "issues", Json::array() } }), "AUTHENTICATED_FAILED")),
            "API error (401): Jira did not accept the e-mail and API token and answered as an anonymous user (status 200, "
            "X-Seraph-LoginReason: AUTHENTICATED_FAILED)",
            false },
        { "404 to a failed login among other reasons", inject(with_login_reason(FakeResponse::text(404, "gone"), "OUT, authentication_denied")),
            "API error (401): Jira did not accept the e-mail and API token and answered as an anonymous user (status 404, "
            "X-Seraph-LoginReason: authentication_denied)",
            false },
        { "401 keeps its body", inject(with_login_reason(FakeResponse::text(401, "Unauthorized"), "AUTHENTICATED_FAILED")),
            "API error (401): Unauthorized", false },
        { "redirect loop", at(jira.base_url()), "HTTP error: error following redirect for url ({url})", false, "/loop" },
        { "site without a scheme", at("jira.example.com"), "HTTP error: builder error", false },
        { "plain http to a remote host", at("http://jira.example.com"), "HTTP error: builder error for url ({url})", false },
        { "another scheme", at("ftp://127.0.0.1"), "HTTP error: builder error", false },
    };
    for (auto const& c : cases) {
        // The wrong-credentials case sets another requirement on the shared server, which would
        // otherwise carry over into the cases after it.
        jira.require_authorization("");
        // This must run before the client is built, because it supplies the base URL and puts the
        // answer in place.
        std::string base = c.arrange();
        auto client = client_for(base);
        auto started = std::chrono::steady_clock::now();
        auto result = client.get_json(c.path);
        auto elapsed = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(result.is_error()) << c.name;
        std::string expected = c.expected_text;
        // The address is known only now, since the fake servers' base URLs are obtained at run
        // time. For the redirect loop the placeholder becomes the base URL plus "/loop", the
        // address first asked for. Texts without a placeholder are compared as they stand.
        if (auto at = expected.find("{url}"); at != std::string::npos)
            expected.replace(at, 5, base + c.path);
        EXPECT_EQ(result.error().text(), expected) << c.name;
        EXPECT_EQ(is_network_failure(result.error()), c.network_failure) << c.name;
        // This leaves ample room above the 400 ms request limit, yet fails if the client's default
        // limits were used for a stalled answer.
        EXPECT_LT(elapsed, std::chrono::seconds(3)) << c.name;
    }
}

TEST(JiraClientErrors, ASuccessfulLoginsReasonPasses)
{
    FakeJira jira;
    auto answer = FakeResponse::json(200, Json { { "accountId", "a" } });
    // The header alone must not turn a good answer into a refusal; its value decides.
    answer.headers.emplace_back("X-Seraph-LoginReason", "OK");
    jira.inject("GET", "", answer);
    auto result = client_for(jira.base_url()).get_json(MYSELF);
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ((*result)["accountId"], "a");
}

// In the table above both failures have the same text and verdict, so only the flags on the HTTP
// error tell them apart.
TEST(JiraClientErrors, StallIsATimeOutAndRefusalAConnectionFailure)
{
    FakeJira jira;
    jira.inject("GET", "", FakeResponse::stall());
    auto stalled = client_for(jira.base_url()).get_json(MYSELF);
    ASSERT_TRUE(stalled.is_error());
    EXPECT_TRUE(stalled.error().http_error().is_timeout);
    EXPECT_EQ(stalled.error().http_kind(), HttpKind::Request);

    auto refused = client_for(fake::refused_base_url()).get_json(MYSELF);
    ASSERT_TRUE(refused.is_error());
    EXPECT_TRUE(refused.error().http_error().is_connect);
    EXPECT_FALSE(refused.error().http_error().is_timeout);
}

TEST(JiraClientErrors, AbortFlagEndsATransferUnderWay)
{
    FakeJira jira;
    jira.inject("GET", "", FakeResponse::stall());
    auto options = quick();
    // The limit is far above the 5 second bound below, so a quick end can only come from the flag
    // and not from a time-out.
    options.request_timeout = std::chrono::seconds(20);
    // The flag is shared, so the client and the thread below look at the same value, and it lives
    // as long as either of them needs it.
    options.abort = std::make_shared<std::atomic<bool>>(false);
    auto client = client_for(jira.base_url(), options);
    std::thread aborter([flag = options.abort] {
        // The pause gives the request time to get under way, so that a running transfer is ended
        // and not one that has yet to start.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        flag->store(true);
    });
    auto started = std::chrono::steady_clock::now();
    auto result = client.get_json(MYSELF);
    // Joined before the first assertion, because a failing ASSERT returns at once and destroying a
    // thread that is still joinable ends the whole program.
    aborter.join();
    ASSERT_TRUE(result.is_error());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // An aborted request falls under the offline rule, like a time-out.
    EXPECT_TRUE(is_network_failure(result.error()));
}

TEST(JiraClientRedirects, NoAuthorizationReachesAnotherOrigin)
{
    FakeJira jira;
    // A second server on the same host differs only in its port, which is enough to make it
    // another origin.
    FakeJira other;
    other.route("GET", "/landing", [](auto const&, auto const&) { return FakeResponse::json(200, { { "where", "other" } }); });
    jira.route("GET", "/rest/api/3/myself", [&](auto const&, auto const&) { return FakeResponse::redirect(302, other.base_url() + "/landing"); });

    auto client = client_for(jira.base_url());
    auto answer = client.get_json(MYSELF);
    ASSERT_TRUE(answer.has_value()) << answer.error().text();
    // This value comes only from the second server, so the redirect really was followed.
    EXPECT_EQ((*answer)["where"], "other");

    ASSERT_EQ(jira.request_count(), 1u);
    EXPECT_EQ(jira.last_request()->header("Authorization"), client.authorization());
    auto landed = other.requests();
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_FALSE(landed[0].header("Authorization")) << "credentials followed the redirect";
    // Other headers still travel along; just the credentials are held back.
    EXPECT_EQ(landed[0].header("Accept"), "application/json");
}

TEST(JiraClientRedirects, SameOriginKeepsAuthorizationAndSeeOtherBecomesGet)
{
    FakeJira jira;
    // The target is a bare path, so it resolves against the server that sent it and the origin
    // stays the same. Status 303 asks for the result to be fetched with GET, so the body and its
    // content type must be dropped while the credentials stay.
    jira.route("POST", "/rest/api/3/search/jql", [](auto const&, auto const&) { return FakeResponse::redirect(303, "/rest/api/3/result"); });
    jira.route("GET", "/rest/api/3/result", [](auto const&, auto const&) { return FakeResponse::json(200, { { "issues", Json::array() } }); });
    auto client = client_for(jira.base_url());
    auto answer = client.post_json("/rest/api/3/search/jql", Json { { "jql", "x" } });
    ASSERT_TRUE(answer.has_value()) << answer.error().text();
    auto log = jira.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].method, "GET");
    EXPECT_TRUE(log[1].body.empty());
    EXPECT_FALSE(log[1].header("Content-Type"));
    EXPECT_EQ(log[1].header("Authorization"), client.authorization());
}

TEST(JiraClientFetch, AuthorizationOnlyOverHttpsOrLoopback)
{
    JiraClient client("https://example.atlassian.net", "user", "pass", quick());
    HttpRequest request;
    // Plain HTTP to a remote host would send the credentials unencrypted. The request is refused
    // with a builder error, the kind used for requests that cannot be put together.
    request.url = "http://avatars.example.com/a.png";
    request.headers.emplace_back("Authorization", client.authorization());
    auto refused = client.fetch(request);
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().http_kind(), HttpKind::Builder);

    FakeJira images;
    images.set_fallback([](auto const&) { return FakeResponse::text(404, "none", "text/plain"); });
    // The same request object is used again with its Authorization header still in place. Only the
    // address changes, and plain HTTP is accepted because the fake server is on the loopback
    // address.
    request.url = images.base_url() + "/a.png";
    auto answered = client.fetch(request);
    ASSERT_TRUE(answered.has_value()) << answered.error().text();
    EXPECT_EQ(answered->status, 404); // fetch hands back every status
    EXPECT_EQ(answered->header("content-type"), "text/plain");
}

TEST(JiraClientFrame, CopiesServeSeveralThreadsAtOnce)
{
    FakeJira jira;
    jira.route("GET", "/rest/api/3/issue/([0-9]+)", [](auto const&, std::smatch const& match) {
        // The answer repeats the number from the path, which lets each thread check that it
        // received its own answer.
        return FakeResponse::json(200, { { "id", match[1].str() } });
    });
    auto client = client_for(jira.base_url());
    std::vector<std::thread> threads;
    std::atomic<int> good { 0 };
    for (int t = 0; t < 6; ++t) {
        // Each thread owns a copy of the client. The loop variable is captured by value too,
        // because it changes while the threads run.
        threads.emplace_back([copy = client, t, &good] {
            for (int i = 0; i < 10; ++i) {
                // The ids never overlap: thread 3 asks for 300 to 309. An answer delivered to the
                // wrong thread therefore shows up as a mismatch.
                std::string id = std::to_string(t * 100 + i);
                auto answer = copy.get_json("/rest/api/3/issue/" + id);
                if (answer.has_value() && (*answer)["id"] == id)
                    ++good;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Six threads with ten requests each give 60. The equal request count below shows that none
    // was lost or sent twice.
    EXPECT_EQ(good.load(), 60);
    EXPECT_EQ(jira.request_count(), 60u);
}
