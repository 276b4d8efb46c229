#pragma once
// Strict reading of the JSON records Jira sends.
//
// Jira's answers are decoded into fixed records with rules that nlohmann's DOM alone cannot
// enforce: a listed key that occurs twice in one object fails the read (nlohmann silently keeps the
// last one), an integer written with a fraction or an exponent fails, and nothing but whitespace may
// follow the top-level value. `StrictDocument::parse` makes one SAX pass that notes every repeated
// key (by its JSON pointer) and then builds the DOM; `ObjectReader` reads one object of it, checking
// presence, type and repetition of each key a record asks for. Keys a record does not ask for are
// never looked at, so their values and repetitions do not matter.
//
// Every failure is a `DecodeError` whose text names the place, for example
// "/issues/3/fields: missing key \"summary\"". The endpoints turn it into the client's decode error.

#include "common/json.hpp"
#include "common/result.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvex::jira {

struct DecodeError {
    std::string message;
};

template<typename T>
using Decoded = Result<T, DecodeError>;

// Bounds on text from outside. Zero: no bound.
struct ParseLimits {
    std::size_t max_bytes { 0 };
    // Arrays and objects inside one another; the top-level value is level 1.
    std::size_t max_depth { 0 };
};

// A parsed body together with the places of its repeated keys.
class StrictDocument {
public:
    // Fails on malformed JSON, invalid UTF-8 inside strings and text after the value, and on text
    // beyond the limits ("larger than N bytes", "nested deeper than N levels"), which is refused
    // before any of it is built.
    static Decoded<StrictDocument> parse(std::string_view text, ParseLimits limits = {});

    Json const& root() const { return m_root; }
    // Moves the parsed value out (no copy); the document keeps null in its place.
    Json release_root() { return std::move(m_root); }
    // True when `key` occurs more than once in the object at `object_pointer`.
    bool is_repeated(std::string const& object_pointer, std::string_view key) const;
    // The JSON pointers of every second and later occurrence of a key, e.g. "/issues/0/issueKey".
    std::set<std::string> const& repeated_places() const { return m_repeated; }

private:
    Json m_root;
    std::set<std::string> m_repeated; // JSON pointers of the second and later occurrences
};

// Appends one reference token to a JSON pointer ("~" and "/" escaped as RFC 6901 says).
std::string pointer_append(std::string const& pointer, std::string_view token);

class ObjectReader;

// The kinds of JSON value a lenient read tells apart. A number is one kind: an integer field
// written with a fraction is still read (and refused) strictly.
enum class JsonKind { Object,
    Text,
    Number };
bool is_kind(Json const& value, JsonKind kind);

// A reader of one value at a known place; records are read with functions taking one.
class ValueReader {
public:
    ValueReader(StrictDocument const& document, Json const& value, std::string pointer)
        : m_document(&document)
        , m_value(&value)
        , m_pointer(std::move(pointer))
    {
    }

    Json const& json() const { return *m_value; }
    std::string const& pointer() const { return m_pointer; }
    bool is_null() const { return m_value->is_null(); }

    Decoded<ObjectReader> object() const;
    Decoded<std::string> text() const;
    Decoded<int64_t> i64() const;
    Decoded<uint64_t> u64() const;

    StrictDocument const& document() const { return *m_document; }
    DecodeError fail(std::string_view what) const;

private:
    StrictDocument const* m_document;
    Json const* m_value;
    std::string m_pointer;
};

// A reader of one JSON object. Each accessor checks that the key is not repeated; `required`
// fails on an absent key, `optional` gives no value for an absent key or null.
class ObjectReader {
public:
    ObjectReader(StrictDocument const& document, Json const& object, std::string pointer)
        : m_document(&document)
        , m_object(&object)
        , m_pointer(std::move(pointer))
    {
    }

    // The member's reader; fails when the key is absent or repeated.
    Decoded<ValueReader> required(std::string_view key) const;
    // No value when the key is absent; fails when it is repeated. Null is handed to the caller.
    Decoded<std::optional<ValueReader>> member(std::string_view key) const;

    Decoded<std::string> required_text(std::string_view key) const;
    Decoded<std::optional<std::string>> optional_text(std::string_view key) const;
    Decoded<std::optional<int64_t>> optional_i64(std::string_view key) const;
    Decoded<uint64_t> required_u64(std::string_view key) const;

    // Reads a required or optional member with `read(ValueReader) -> Decoded<T>`. The optional
    // form gives no value for an absent key or null without calling `read`.
    template<typename F>
    auto required_with(std::string_view key, F&& read) const -> decltype(read(std::declval<ValueReader>()))
    {
        auto value = required(key);
        if (value.is_error())
            return make_error(std::move(value).release_error());
        return read(*value);
    }

    template<typename F>
    auto optional_with(std::string_view key, F&& read) const
        -> Decoded<std::optional<typename std::remove_cvref_t<decltype(read(std::declval<ValueReader>()).value())>>>
    {
        using T = std::remove_cvref_t<decltype(read(std::declval<ValueReader>()).value())>;
        auto value = member(key);
        if (value.is_error())
            return make_error(std::move(value).release_error());
        if (!value->has_value() || (*value)->is_null())
            return std::optional<T> {};
        auto read_value = read(**value);
        if (read_value.is_error())
            return make_error(std::move(read_value).release_error());
        return std::optional<T> { std::move(read_value).release_value() };
    }

    // Optional members read leniently: absent, null, or of another JSON kind than the record
    // expects (a site's custom field of another type, say) gives no value instead of failing the
    // whole answer; a value of the expected kind is read strictly, and a repeated key still fails.
    template<typename F>
    auto lenient_with(std::string_view key, JsonKind kind, F&& read) const -> decltype(optional_with(key, read))
    {
        using T = std::remove_cvref_t<decltype(read(std::declval<ValueReader>()).value())>;
        auto value = member(key);
        if (value.is_error())
            return make_error(std::move(value).release_error());
        if (!value->has_value() || !is_kind((*value)->json(), kind))
            return std::optional<T> {};
        return optional_with(key, std::forward<F>(read));
    }
    Decoded<std::optional<std::string>> lenient_text(std::string_view key) const;
    Decoded<std::optional<int64_t>> lenient_i64(std::string_view key) const;

    std::string const& pointer() const { return m_pointer; }

private:
    StrictDocument const* m_document;
    Json const* m_object;
    std::string m_pointer;
};

// Reads an array, each element with `read(ValueReader) -> Decoded<T>`; the first failing element
// fails the whole array.
template<typename F>
auto read_array(ValueReader const& value, F&& read)
    -> Decoded<std::vector<std::remove_cvref_t<decltype(read(std::declval<ValueReader>()).value())>>>
{
    using T = std::remove_cvref_t<decltype(read(std::declval<ValueReader>()).value())>;
    if (!value.json().is_array())
        return make_error(value.fail("expected an array"));
    std::vector<T> items;
    items.reserve(value.json().size());
    std::size_t index = 0;
    for (auto const& element : value.json()) {
        auto item = read(ValueReader(value.document(), element, pointer_append(value.pointer(), std::to_string(index++))));
        if (item.is_error())
            return make_error(std::move(item).release_error());
        items.push_back(std::move(item).release_value());
    }
    return items;
}

// Parses `text` strictly and reads its top-level value with `read(ValueReader)`.
template<typename F>
auto read_document(std::string_view text, F&& read) -> decltype(read(std::declval<ValueReader>()))
{
    auto document = StrictDocument::parse(text);
    if (document.is_error())
        return make_error(std::move(document).release_error());
    return read(ValueReader(*document, document->root(), ""));
}

} // namespace kolvex::jira
