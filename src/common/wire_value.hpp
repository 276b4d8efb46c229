#pragma once
// A value on its way to a page: a JSON value, or the JSON text of one that its producer wrote
// itself. Most answers are small trees; a month of worklogs is a megabyte of text, and building it
// as a tree only to serialise it again costs more than reading it from the store.
//
// Whatever the form, the page receives the same bytes: text is written with the writers below,
// which write exactly what `Json::dump` writes for the same value (compact, keys in the order
// written, text that is not UTF-8 replaced as everywhere on the wire).

#include "common/json.hpp"
#include "common/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace kolvex {

class WireValue {
public:
    // Every JSON value is one (implicit, so that a Json answer needs no spelling out).
    WireValue(Json value = nullptr)
        : m_value(std::move(value))
    {
    }
    // Text its producer wrote: one complete JSON value, written with the json_text writers.
    static WireValue from_text(std::string text);

    bool is_text() const { return m_value.index() == 1; }
    // Appends the value's compact JSON text.
    void append_to(std::string& out) const;
    std::string text() const;
    // The text, taken over rather than copied when it was written as text.
    std::string release_text() &&;
    // The value as a tree (a text is parsed): for readers of an answer, such as tests and tools.
    Json to_json() const&;
    Json to_json() &&;

private:
    std::variant<Json, std::string> m_value;
};

// A value for a page, or the one error text that becomes the page's rejection.
using WireResult = Result<WireValue, std::string>;

// A JSON answer as one for a page.
WireResult to_wire_result(Result<Json, std::string> result);
// An answer read as a tree (written text parsed): for callers that look into answers.
Result<Json, std::string> to_json_result(WireResult result);

// Writers of compact JSON text, byte for byte as `Json::dump(-1, ' ', false, replace)` writes the
// same value.
namespace json_text {

// The serialiser's options everywhere on the wire.
std::string dump(Json const& value);
void append(std::string& out, Json const& value);
// A JSON string: the escapes the serialiser writes; text that is not UTF-8 as the serialiser
// replaces it.
void append_string(std::string& out, std::string_view text);
void append_number(std::string& out, std::int64_t value);
void append_number(std::string& out, std::uint64_t value);
inline void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }
inline void append_null(std::string& out) { out += "null"; }
// `"key":` (keys of ours are plain ASCII words: written as they are).
inline void append_key(std::string& out, std::string_view key)
{
    out += '"';
    out += key;
    out += "\":";
}

} // namespace json_text

} // namespace kolvex
