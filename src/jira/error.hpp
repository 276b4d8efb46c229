#pragma once
// The one error type of every Jira operation and of the Jira settings file. Its text form is what
// the command layer hands to the interface, so the wording below is fixed.
//
//   Http    a failure of the HTTP client: "HTTP error: " + description
//   Config  the settings file or the secret store: "Config error: " + message
//   Api     Jira answered with a non-2xx status: "API error (" + status + "): " + body
//
// is_network_failure() tells "the site never answered" from "the site answered with a failure";
// the sync engine and the command layer decide between their offline handling and reporting an
// error with it, and with nothing else.

#include <cstdint>
#include <optional>
#include <string>

namespace kolvex::jira {

// What went wrong inside the HTTP client. The kind gives the fixed description text.
enum class HttpKind {
    Builder, // the request could not be formed (bad or refused address)
    Request, // not sent, or no answer arrived (resolve, connect, TLS, send, empty reply, time-out)
    Redirect, // following a redirect failed
    Body, // the answer body broke off before its end
    Decode, // a 2xx body is not valid JSON or not the expected record
    Upgrade, // connection upgrade (never used by our requests)
};

char const* describe(HttpKind);

struct HttpError {
    HttpKind kind { HttpKind::Request };
    bool is_connect { false }; // the connection (or its TLS handshake) could not be made
    bool is_timeout { false };
    std::optional<std::string> url; // the request address when known
    // What the HTTP library said, for diagnostics only; never part of the text form.
    std::string detail;

    // The client's description: the kind's text, then " for url (<address>)" when known.
    std::string description() const;
};

class JiraError {
public:
    enum class Kind { Http,
        Config,
        Api };

    JiraError() = default;
    static JiraError http(HttpError);
    static JiraError config(std::string message);
    static JiraError api(std::uint16_t status, std::string body);
    // An Api error whose answer carried "Retry-After" (a rate limit): the header's text as sent.
    static JiraError api(std::uint16_t status, std::string body, std::optional<std::string> retry_after);

    Kind kind() const { return m_kind; }
    bool is_http() const { return m_kind == Kind::Http; }
    bool is_config() const { return m_kind == Kind::Config; }
    bool is_api() const { return m_kind == Kind::Api; }

    // Http only (undefined for the others).
    HttpError const& http_error() const { return m_http; }
    // The HTTP kind, or nothing for Config and Api errors.
    std::optional<HttpKind> http_kind() const;
    // Config: the message. Api: the body text. Http: empty.
    std::string const& message() const { return m_message; }
    // Api only: the answer's status code; 0 otherwise.
    std::uint16_t status() const { return m_status; }
    // Api only: the answer's "Retry-After" header, when it had one. Not part of the text form.
    std::optional<std::string> const& retry_after() const { return m_retry_after; }

    // The text form shown to callers.
    std::string text() const;

private:
    Kind m_kind { Kind::Config };
    HttpError m_http;
    std::string m_message;
    std::uint16_t m_status { 0 };
    std::optional<std::string> m_retry_after;
};

// A 2xx answer that does not decode into the expected record (malformed JSON, a missing required
// key, a wrong type): an Http error of kind Decode, whose text is the kind's alone. `detail` says
// what was wrong, for diagnostics.
JiraError decode_error(std::string detail);

// True exactly for an Http error that is a connection failure, a time-out, or of kind Request or
// Body. Reads the kind, never the text.
bool is_network_failure(JiraError const&);

// True for an answer that sending the same request again can only repeat: a 4xx refusal (a bad
// value, no such issue or worklog, too large; Jira's worklog endpoints answer a missing permission
// with 400), except 401 and 403 (the login: a token revoked or expired, or an account Jira locked
// behind a CAPTCHA after failed attempts; mended with the connection), 408 (a time-out), 409 and
// 423 (a conflict or lock of the moment), 425 and 429 (come back later). Server failures, network
// failures and everything else can pass.
bool is_refused_for_good(JiraError const&);

// True for an answer that refused the login itself (401 or 403): nothing the request carried was
// judged, and the same request may pass once the connection is mended.
bool is_login_refused(JiraError const&);

} // namespace kolvex::jira
