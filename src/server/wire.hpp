#pragma once
// The loopback server's request and answer forms, free of any socket: answers, the refusals that
// come before a handler runs, the JSON bodies of the extension's routes (object or array form),
// the relay's form body and query, and the text helpers of the relay's pages and diagnostics.

#include "common/json.hpp"
#include "common/result.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvex::server {

// Request bodies are read up to this size.
inline constexpr std::size_t max_body_bytes = 2 * 1024 * 1024;
// A report uses at most this many tickets; a summary is kept to this many characters.
inline constexpr std::size_t max_reported_tickets = 100;
inline constexpr std::size_t max_summary_chars = 1000;

// One answer. An empty `content_type` with an empty body is a bare answer (the status alone).
struct Answer {
    int status { 200 };
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    // Compact JSON with keys in ascending byte order.
    static Answer json(nlohmann::json const& value);
    static Answer html(std::string page);
    static Answer bare(int status);
    // A refusal with a plain-text reason.
    static Answer text(int status, std::string body);
};

// The refusals that come before a handler runs.
Answer unsupported_media_type(); // 415
Answer body_too_large(); // 413
Answer bad_json(std::string_view reason); // 400
Answer wrong_shape(std::string_view reason); // 422
Answer bad_query(std::string_view reason); // 400
Answer bad_utf8(std::string_view reason); // 400

// "application/json" or another "application/...+json" type, parameters and letter case aside.
bool is_json_content_type(std::optional<std::string_view> content_type);

// The extension's JSON bodies. Each is an object (unknown keys ignored; a listed key given twice is
// refused) or an array of the fields in the order listed.
struct VisibleTicketInput {
    std::string issue_key;
    std::string issue_summary;
    bool operator==(VisibleTicketInput const&) const = default;
};
struct VisibleTicketsPayload {
    std::vector<VisibleTicketInput> tickets;
    std::optional<VisibleTicketInput> active_issue;
};
using ActiveTicketPayload = VisibleTicketInput;
struct StartTimerPayload {
    std::string issue_key;
};

// Each gives the payload, or the refusal (400 for text that is not JSON, 422 for the wrong shape,
// the reason naming the offending key).
Result<VisibleTicketsPayload, Answer> read_visible_tickets_payload(std::string_view body);
Result<ActiveTicketPayload, Answer> read_active_ticket_payload(std::string_view body);
Result<StartTimerPayload, Answer> read_start_timer_payload(std::string_view body);

// A form body or query (pairs joined by "&", "+" and percent escapes decoded; invalid UTF-8 after
// decoding replaced). Gives the values of the `fields` present (an empty value counts as present),
// or an error naming the first of them given twice. Other keys are ignored.
using FormFields = std::map<std::string, std::string, std::less<>>;
Result<FormFields, std::string> decode_form(std::string_view text, std::vector<std::string_view> const& fields);

// "&", "<", ">", '"' and "'" as character references.
std::string html_escape(std::string_view text);

// How a code or token shows in a diagnostic line: "present(len=N)" (bytes) or "absent".
std::string presence(std::optional<std::string> const& secret);

// The text without Unicode white space at either end.
std::string_view trim_unicode_white_space(std::string_view text);

// At most `max_chars` characters of the text, cut at a character boundary.
std::string_view cap_characters(std::string_view text, std::size_t max_chars);

// Whether the bytes are valid UTF-8; otherwise the reason.
std::optional<std::string> utf8_problem(std::string_view text);

} // namespace kolvex::server
