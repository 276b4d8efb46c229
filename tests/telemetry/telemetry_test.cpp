// The pieces of error reporting that need no network: the level filter, the reporting address,
// secret scrubbing, the service's wait requests and crash records.

#include "telemetry/client.hpp"
#include "telemetry/crash.hpp"
#include "telemetry/dsn.hpp"
#include "telemetry/scrub.hpp"
#include "telemetry/telemetry.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace kolvex::telemetry {
namespace {

TEST(Telemetry, LogFilterAppliesWhollyOrNotAtAll)
{
    using enum spdlog::level::level_enum;
    LogFilter warn_only;
    LogFilter debug_all;
    debug_all.level = debug;
    LogFilter mixed;
    mixed.level = info;
    mixed.per_logger = { { "store", trace }, { "sync", off } };
    LogFilter per_logger_only;
    per_logger_only.per_logger = { { "kolvex", err } };
    struct Case {
        std::optional<std::string_view> value;
        LogFilter filter;
    };
    for (auto const& [value, filter] : std::initializer_list<Case> {
             { std::nullopt, warn_only }, { "debug", debug_all }, { "info,store=trace,sync=off", mixed },
             { "kolvex=error", per_logger_only },
             // One bad directive and the whole variable is ignored.
             { "info,store=loud", warn_only }, { "verbose", warn_only }, { "info,", warn_only }, { "", warn_only },
             { "info,debug", warn_only }, { "=info", warn_only } })
        EXPECT_EQ(parse_log_filter(value), filter) << (value ? std::string(*value) : "<unset>");
}

TEST(Telemetry, ReportingAddressFromTheEnvironment)
{
    std::string_view built_in = "https://key@reports.example/1";
    EXPECT_EQ(reporting_address(std::nullopt, built_in), std::string(built_in));
    EXPECT_EQ(reporting_address("", built_in), std::nullopt);
    EXPECT_EQ(reporting_address("https://other@host/2", built_in), "https://other@host/2");
    EXPECT_EQ(reporting_address("\xff\xfe", built_in), std::string(built_in));
    EXPECT_EQ(reporting_address(std::nullopt, ""), std::nullopt);
}

TEST(Telemetry, ReportingAddressesThatAreNotHttpOrMalformedAreRefused)
{
    struct Case {
        std::string_view text;
        std::string_view envelope_url; // empty: refused
    };
    for (auto const& [text, url] : std::initializer_list<Case> {
             { "https://abc123@o1.ingest.example.io/42", "https://o1.ingest.example.io/api/42/envelope/" },
             { "http://key@127.0.0.1:9000/7", "http://127.0.0.1:9000/api/7/envelope/" },
             { "https://key:secret@host.example/sub/path/3", "https://host.example/sub/path/api/3/envelope/" },
             { "http://key@[::1]:8080/5", "http://[::1]:8080/api/5/envelope/" },
             { "https://key@host.example/3/", "https://host.example/api/3/envelope/" },
             { "ftp://key@host/1", "" },
             { "file:///etc/passwd", "" },
             { "https://host.example/1", "" },
             { "https://@host.example/1", "" },
             { "https://key@host.example", "" },
             { "https://key@host.example/", "" },
             { "https://key@host.example/abc", "" },
             { "https://key@host.example:0/1", "" },
             { "https://key@host.example:99999/1", "" },
             { "https://key@host.example:/1", "" },
             { "https://key@ho st/1", "" },
             { "https://key@host/a?b/1", "" },
             { "not an address", "" },
             { "https://k%20ey@host/1", "" },
         }) {
        auto dsn = parse_dsn(text);
        if (url.empty()) {
            EXPECT_TRUE(dsn.is_error()) << text;
        } else {
            ASSERT_TRUE(dsn.has_value()) << text << ": " << dsn.error();
            EXPECT_EQ(dsn.value().envelope_url(), url) << text;
        }
    }
    auto dsn = parse_dsn("https://pub@host.example/9");
    ASSERT_TRUE(dsn.has_value());
    EXPECT_EQ(dsn.value().auth_header("kolvex.native/1.0.9"),
        "Sentry sentry_version=7, sentry_client=kolvex.native/1.0.9, sentry_key=pub");
    // The error never repeats the address (it may hold a secret key).
    auto refused = parse_dsn("ftp://topsecret@host/1");
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().find("topsecret"), std::string::npos);
}

TEST(Telemetry, SecretsAreScrubbedFromEveryKindOfText)
{
    struct Case {
        std::string_view text;
        std::string_view scrubbed;
    };
    for (auto const& [text, scrubbed] : std::initializer_list<Case> {
             { "Authorization: Basic dXNlcjpwYXNz", "Authorization: [Filtered]" },
             { "authorization=Bearer abc.def\nnext line", "authorization=[Filtered]\nnext line" },
             { "headers {\"Authorization\": \"Basic dXNlcjpwYXNz\", \"Accept\": \"json\"}",
                 "headers {\"Authorization\": \"[Filtered]\", \"Accept\": \"json\"}" },
             { "sent Bearer eyJhbGciOiJIUzI1NiJ9.e30.sig to the server", "sent Bearer [Filtered] to the server" },
             { "basic  dXNlcjpwYXNz=", "basic  [Filtered]" },
             { "GET /x?api_token=ATATT3xFf&limit=5", "GET /x?api_token=[Filtered]&limit=5" },
             { "{\"access_token\":\"a.b.c\",\"refresh_token\":\"r-1\",\"user\":1}",
                 "{\"access_token\":\"[Filtered]\",\"refresh_token\":\"[Filtered]\",\"user\":1}" },
             { "refreshToken: xyz, apiToken = 'tok en'", "refreshToken: [Filtered], apiToken = '[Filtered]'" },
             { "ACCESS_TOKEN=abc#frag", "ACCESS_TOKEN=[Filtered]#frag" },
             { "http://127.0.0.1:27420/auth/callback?code=4/0AbC-d_e&state=s", "http://127.0.0.1:27420/auth/callback?code=[Filtered]&state=s" },
             { "auth_code=zzz", "auth_code=[Filtered]" },
             { "{\"code\": \"pkce-code\"}", "{\"code\": \"[Filtered]\"}" },
             // Not secrets: plain words, status codes, names that merely contain a key's letters.
             { "status code: 404", "status code: 404" },
             { "errcode=5 barcode=7", "errcode=5 barcode=7" },
             { "the access_token expired", "the access_token expired" },
             { "Basic", "Basic" },
             { "refresh_cache failed: HTTP 500", "refresh_cache failed: HTTP 500" },
             { "", "" },
         })
        EXPECT_EQ(scrub_secrets(text), scrubbed) << text;
}

TEST(Telemetry, TheServiceDecidesHowLongToWait)
{
    using std::chrono::seconds;
    struct Case {
        long status;
        std::optional<std::string_view> retry_after;
        std::optional<std::string_view> limits;
        std::optional<seconds> wait;
    };
    for (auto const& [status, retry_after, limits, wait] : std::initializer_list<Case> {
             { 200, std::nullopt, std::nullopt, std::nullopt },
             { 429, "7", std::nullopt, seconds(7) },
             { 429, " 3 ", std::nullopt, seconds(3) },
             { 429, std::nullopt, std::nullopt, seconds(60) },
             { 429, "Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt, seconds(60) },
             { 429, "7", "30:error:org", seconds(30) },
             { 200, std::nullopt, "60:transaction:org, 10::org", seconds(10) },
             { 200, std::nullopt, "60:transaction:org", std::nullopt },
             { 429, "5", "60:transaction:org", seconds(5) },
             { 200, std::nullopt, "2.5:default;error:org", seconds(3) },
             { 503, "9", std::nullopt, std::nullopt },
         })
        EXPECT_EQ(requested_wait(status, retry_after, limits), wait) << status << " " << limits.value_or("");
}

TEST(Telemetry, CrashRecordsAreReadAsTheHandlerWritesThem)
{
    auto record = parse_crash_record("kolvex-crash 1\nrelease 1.0.9\nsignal 11\ntime 1700000000\nframe 0x401000\nframe 0x7f00aa\nend\n");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->signal, SIGSEGV);
    EXPECT_EQ(record->release, "1.0.9");
    EXPECT_EQ(record->unix_time, 1700000000);
    EXPECT_EQ(record->frames, (std::vector<std::uintptr_t> { 0x401000, 0x7f00aa }));
    // Cut short while writing frames: the signal is still known.
    auto cut = parse_crash_record("kolvex-crash 1\nrelease 1.0.9\nsignal 6\ntime 1\nframe 0x40");
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->signal, SIGABRT);
    for (std::string_view bad : { "", "kolvex-crash 1\nrelease 1.0.9\nend\n", "something else\nsignal 11\n",
             "kolvex-crash 1\nsignal eleven\nend\n", "kolvex-crash 1\nsignal 11\ntime x\nend\n" })
        EXPECT_FALSE(parse_crash_record(bad).has_value()) << bad;
    EXPECT_EQ(signal_name(SIGBUS), "SIGBUS");
    EXPECT_EQ(signal_name(40), "signal 40");
}

TEST(Telemetry, AnEnvelopeCarriesItsEventWhole)
{
    Json event = Json::object();
    event["event_id"] = "0123456789abcdef0123456789abcdef";
    event["timestamp"] = 1700000000.5;
    event["message"] = Json { { "formatted", "caf\u00e9 \n line" } };
    std::string envelope = make_envelope(event);
    auto first = envelope.find('\n');
    auto second = envelope.find('\n', first + 1);
    auto header = nlohmann::json::parse(envelope.substr(0, first));
    auto item = nlohmann::json::parse(envelope.substr(first + 1, second - first - 1));
    std::string payload = envelope.substr(second + 1);
    ASSERT_TRUE(payload.ends_with("\n"));
    payload.pop_back();
    EXPECT_EQ(header["event_id"], "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(item["type"], "event");
    EXPECT_EQ(item["length"], payload.size());
    EXPECT_EQ(nlohmann::json::parse(payload)["message"]["formatted"], "caf\u00e9 \n line");
}

}
}
