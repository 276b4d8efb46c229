/*
 * Turns request bodies and form text into typed payloads, and builds the answers sent back. A JSON
 * body is parsed strictly, then read through Record, which checks the shape and hands out fields,
 * while Place carries the position along for the error reasons. The first failure ends the reading
 * and becomes a ready Answer, 400 for syntax and 422 for shape. The text helpers at the end work
 * on whole UTF-8 characters or escape text for HTML.
 */
#include "server/wire.hpp"

#include "commands/search_terms.hpp"
#include "common/percent.hpp"
#include "common/utf8.hpp"
#include "jira/strict_json.hpp"

#include <algorithm>
#include <cctype>

namespace kolvex::server {

namespace {

using jira::StrictDocument;

// A serde-like description of a JSON value, for the wrong-type reasons.
std::string describe(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        // dump() adds the quotes and escapes, so the reason shows the text as a JSON literal.
        return "string " + value.dump();
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

// Where a value sits: its JSON pointer (for the repeated-key check) and the path shown in reasons
// ("tickets[2]").
struct Place {
    // Empty for the document's root, as is the path.
    std::string pointer;
    std::string path;

    Place member(std::string_view key) const
    {
        // Inside "tickets[2]", the member "issueKey" gets the path "tickets[2].issueKey"; at the
        // root there is no leading dot.
        return { jira::pointer_append(pointer, key), path.empty() ? std::string(key) : path + "." + std::string(key) };
    }
    Place element(std::size_t index) const
    {
        return { jira::pointer_append(pointer, std::to_string(index)), path + "[" + std::to_string(index) + "]" };
    }
    std::string fail(std::string_view what) const { return path.empty() ? std::string(what) : path + ": " + std::string(what); }
};

using Shape = Result<void, std::string>;

// The fields of one record, read from its object form or its array form.
class Record {
public:
    // Keeps references to the document and the value, and views of the names, so all of them must
    // outlive the record. The order of the fields sets their index in field() and place_of() and
    // their position in the array form.
    Record(StrictDocument const& document, Json const& value, Place place, std::string_view name,
        std::vector<std::string_view> fields)
        : m_document(document)
        , m_value(value)
        , m_place(std::move(place))
        , m_name(name)
        , m_fields(std::move(fields))
    {
    }

    // Must succeed before field() is called: it proves that the value is an array of the right
    // length or an object, and field() indexes without checking again.
    Shape check() const
    {
        auto expected = "struct " + std::string(m_name);
        if (m_value.is_array()) {
            // The array form has no names, so optional fields count too: a one-element array for a
            // record of two fields fails with "invalid length 1", and an absent optional must be
            // sent as null.
            if (m_value.size() != m_fields.size())
                return make_error(m_place.fail("invalid length " + std::to_string(m_value.size()) + ", expected " + expected
                    + " with " + std::to_string(m_fields.size()) + " elements"));
            return {};
        }
        if (!m_value.is_object())
            return make_error(m_place.fail("invalid type: " + describe(m_value) + ", expected " + expected));
        // Repeats are looked up in the document, by the record's pointer and the field name. Only
        // the listed fields are tested; other members of the object are ignored.
        for (auto field : m_fields) {
            if (m_document.is_repeated(m_place.pointer, field))
                return make_error(m_place.fail("duplicate field `" + std::string(field) + "`"));
        }
        return {};
    }

    // The field's value; null when an optional field is absent; an error when a required one is.
    Result<Json const*, std::string> field(std::size_t index, bool required) const
    {
        // Static, so that the pointer returned for an absent optional field stays valid after the
        // call.
        static Json const null_value = nullptr;
        if (m_value.is_array())
            return &m_value[index];
        auto found = m_value.find(std::string(m_fields[index]));
        if (found == m_value.end()) {
            if (required)
                return make_error(m_place.fail("missing field `" + std::string(m_fields[index]) + "`"));
            return &null_value;
        }
        return &*found;
    }

    Place place_of(std::size_t index) const
    {
        return m_value.is_array() ? m_place.element(index) : m_place.member(m_fields[index]);
    }

private:
    StrictDocument const& m_document;
    Json const& m_value;
    Place m_place;
    std::string_view m_name;
    std::vector<std::string_view> m_fields;
};

Result<std::string, std::string> read_text(Json const& value, Place const& place)
{
    if (!value.is_string())
        return make_error(place.fail("invalid type: " + describe(value) + ", expected a string"));
    return value.get<std::string>();
}

Result<VisibleTicketInput, std::string> read_ticket(StrictDocument const& document, Json const& value, Place place,
    std::string_view name)
{
    Record record(document, value, std::move(place), name, { "issueKey", "issueSummary" });
    TRY(record.check());
    // Key before summary: when both are wrong, the reason names the key.
    auto key = TRY(read_text(*TRY(record.field(0, true)), record.place_of(0)));
    auto summary = TRY(read_text(*TRY(record.field(1, true)), record.place_of(1)));
    return VisibleTicketInput { std::move(key), std::move(summary) };
}

// Parses the body and runs the given reader on its root. The document lives only until this
// function returns, so a reader must copy what it keeps, as read_text does.
template<typename T, typename F>
Result<T, Answer> read_body(std::string_view body, F&& read)
{
    auto document = StrictDocument::parse(body);
    if (document.is_error())
        return make_error(bad_json(document.error().message));
    auto payload = read(*document, document->root());
    if (payload.is_error())
        return make_error(wrong_shape(payload.error()));
    return std::move(payload).release_value();
}

std::string form_decode(std::string_view text)
{
    // Escapes are undone before the UTF-8 check, because one character may be spread over several
    // of them, as in "%C3%A9".
    auto bytes = percent_decode(text, PlusIsSpace::Yes);
    // Invalid UTF-8 becomes U+FFFD, as a browser's form decoding does.
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        auto decoded = utf8::decode(bytes, at);
        if (decoded.code_point)
            out.append(bytes, at, decoded.length);
        else
            out.append("\xEF\xBF\xBD");
        // The step applies to bad sequences too, so one replacement character stands for each bad
        // stretch that decode reports.
        at += decoded.length;
    }
    return out;
}

}

Answer Answer::json(nlohmann::json const& value)
{
    return Answer { 200, "application/json", value.dump(), {} };
}

Answer Answer::html(std::string page)
{
    return Answer { 200, "text/html; charset=utf-8", std::move(page), {} };
}

Answer Answer::bare(int status)
{
    return Answer { status, {}, {}, {} };
}

Answer Answer::text(int status, std::string body)
{
    return Answer { status, "text/plain; charset=utf-8", std::move(body), {} };
}

Answer unsupported_media_type()
{
    return Answer::text(415, "Expected request with `Content-Type: application/json`");
}

Answer body_too_large()
{
    return Answer::text(413, "Failed to buffer the request body: length limit exceeded");
}

Answer bad_json(std::string_view reason)
{
    return Answer::text(400, "Failed to parse the request body as JSON: " + std::string(reason));
}

Answer wrong_shape(std::string_view reason)
{
    return Answer::text(422, "Failed to deserialize the JSON body into the target type: " + std::string(reason));
}

Answer bad_query(std::string_view reason)
{
    return Answer::text(400, "Failed to deserialize query string: " + std::string(reason));
}

Answer bad_utf8(std::string_view reason)
{
    return Answer::text(400, "Request body didn't contain valid UTF-8: " + std::string(reason));
}

bool is_json_content_type(std::optional<std::string_view> content_type)
{
    if (!content_type)
        return false;
    // Parameters after ";" are cut off; without one, find gives npos and substr takes the whole
    // text. "Application/JSON; charset=utf-8" ends up as "application/json".
    std::string essence(content_type->substr(0, content_type->find(';')));
    std::transform(essence.begin(), essence.end(), essence.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto first = essence.find_first_not_of(" \t");
    auto last = essence.find_last_not_of(" \t");
    if (first == std::string::npos)
        return false;
    std::string_view type = std::string_view(essence).substr(first, last - first + 1);
    if (!type.starts_with("application/"))
        return false;
    // 12 is the length of "application/".
    auto subtype = type.substr(12);
    // Suffixed types such as "application/vnd.api+json" pass too; the size test refuses a bare
    // "+json" with nothing before it.
    return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

Result<VisibleTicketsPayload, Answer> read_visible_tickets_payload(std::string_view body)
{
    return read_body<VisibleTicketsPayload>(body, [](StrictDocument const& document, Json const& root) -> Result<VisibleTicketsPayload, std::string> {
        Record record(document, root, {}, "VisibleTicketsPayload", { "tickets", "activeIssue" });
        TRY(record.check());
        // A reference into the document, which stays alive while this reader runs.
        auto const& tickets = *TRY(record.field(0, true));
        auto place = record.place_of(0);
        if (!tickets.is_array())
            return make_error(place.fail("invalid type: " + describe(tickets) + ", expected a sequence"));
        VisibleTicketsPayload payload;
        payload.tickets.reserve(tickets.size());
        for (std::size_t i = 0; i < tickets.size(); ++i)
            payload.tickets.push_back(TRY(read_ticket(document, tickets[i], place.element(i), "VisibleTicketInput")));
        // Absent and null look the same here, and both leave active_issue without a value.
        auto const& active = *TRY(record.field(1, false));
        if (!active.is_null())
            payload.active_issue = TRY(read_ticket(document, active, record.place_of(1), "VisibleTicketInput"));
        return payload;
    });
}

Result<ActiveTicketPayload, Answer> read_active_ticket_payload(std::string_view body)
{
    return read_body<ActiveTicketPayload>(body, [](StrictDocument const& document, Json const& root) {
        // The ticket is the root itself, so its place is empty and reasons name just the field, as
        // in "issueKey: ...".
        return read_ticket(document, root, {}, "ActiveTicketPayload");
    });
}

Result<StartTimerPayload, Answer> read_start_timer_payload(std::string_view body)
{
    return read_body<StartTimerPayload>(body, [](StrictDocument const& document, Json const& root) -> Result<StartTimerPayload, std::string> {
        Record record(document, root, {}, "StartTimerPayload", { "issueKey" });
        TRY(record.check());
        return StartTimerPayload { TRY(read_text(*TRY(record.field(0, true)), record.place_of(0))) };
    });
}

Result<FormFields, std::string> decode_form(std::string_view text, std::vector<std::string_view> const& fields)
{
    FormFields found;
    while (!text.empty()) {
        auto amp = text.find('&');
        // At the last pair amp is npos, so substr takes all that is left and the next line empties
        // the text, which ends the loop.
        auto pair = text.substr(0, amp);
        text.remove_prefix(amp == std::string_view::npos ? text.size() : amp + 1);
        if (pair.empty())
            continue;
        // Only the first "=" splits: "a=b=c" gives "a" and "b=c". A name without "=" gets an empty
        // value.
        auto equals = pair.find('=');
        auto key = form_decode(pair.substr(0, equals));
        auto value = equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1));
        // The decoded name is compared, so an escaped spelling of a field still matches. Fields
        // not asked for are dropped, even when repeated.
        if (std::find(fields.begin(), fields.end(), key) == fields.end())
            continue;
        // emplace keeps the first value and reports false on a second one, which fails the whole
        // form rather than picking a winner.
        if (!found.emplace(key, std::move(value)).second)
            return make_error("duplicate field `" + key + "`");
    }
    return found;
}

// Works in one pass over the input, so the "&" of an entity just written is not escaped again.
// Both quote marks are covered, which lets the result stand in a quoted attribute as well as in
// text. Bytes of multi-byte characters pass unchanged.
std::string html_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#x27;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Describes a secret without its text: an empty one gives "present(len=0)", which stays distinct
// from "absent". The length is in bytes.
std::string presence(std::optional<std::string> const& secret)
{
    if (!secret)
        return "absent";
    return "present(len=" + std::to_string(secret->size()) + ")";
}

// Returns a view into the given text, so that text must outlive the result. For "  AB-1 " start
// becomes 2 and end 6, and white space between solid characters is kept.
std::string_view trim_unicode_white_space(std::string_view text)
{
    std::size_t start = 0;
    std::size_t end = 0; // just past the last character that is not white space
    bool seen_solid = false;
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = utf8::decode(text, at);
        // Bytes that don't decode count as solid, so they are never trimmed away.
        bool space = decoded.code_point && commands::is_unicode_white_space(*decoded.code_point);
        if (!space) {
            if (!seen_solid)
                start = at;
            seen_solid = true;
            end = at + decoded.length;
        }
        at += decoded.length;
    }
    if (!seen_solid)
        return text.substr(text.size());
    return text.substr(start, end - start);
}

// Counts decoded characters, not bytes, so the cut never falls inside a valid multi-byte
// character: "éa" capped at 1 keeps the two bytes of "é". Shorter text comes back whole.
std::string_view cap_characters(std::string_view text, std::size_t max_chars)
{
    std::size_t at = 0;
    for (std::size_t count = 0; at < text.size() && count < max_chars; ++count)
        at += utf8::decode(text, at).length;
    return text.substr(0, at);
}

// Gives the reason for the first bad sequence, or no value when the whole text decodes. The index
// is a byte offset: a stray 0xFF after "ab" is reported at index 2.
std::optional<std::string> utf8_problem(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = utf8::decode(text, at);
        if (!decoded.code_point)
            return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(at);
        at += decoded.length;
    }
    return std::nullopt;
}

} // namespace kolvex::server
