#include "jira/strict_json.hpp"

#include <limits>

namespace kolvex::jira {

namespace {

// SAX pass that records the JSON pointer of every repeated object key. nlohmann's DOM keeps only
// one member per key, so repetition has to be seen while the text is read.
class RepeatedKeyFinder : public nlohmann::json_sax<Json> {
public:
    RepeatedKeyFinder(std::set<std::string>& repeated, std::size_t max_depth)
        : m_repeated(repeated)
        , m_max_depth(max_depth)
    {
    }

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, string_t const&) override { return scalar(); }
    bool string(string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }

    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& key) override
    {
        auto& frame = m_frames.back();
        if (!frame.keys.insert(key).second)
            m_repeated.insert(pointer_append(frame.pointer, key));
        frame.current_key = key;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t position, std::string const&, nlohmann::detail::exception const& error) override
    {
        m_error = "invalid JSON at byte " + std::to_string(position) + ": " + error.what();
        return false;
    }

    std::string const& error() const { return m_error; }

private:
    struct Frame {
        bool is_object;
        std::string pointer;
        std::set<std::string> keys;
        std::string current_key;
        std::size_t index = 0;
    };

    // The pointer of the value that starts now, inside the innermost container.
    std::string child_pointer() const
    {
        if (m_frames.empty())
            return "";
        auto const& parent = m_frames.back();
        return pointer_append(parent.pointer, parent.is_object ? parent.current_key : std::to_string(parent.index));
    }

    void value_done()
    {
        if (!m_frames.empty() && !m_frames.back().is_object)
            ++m_frames.back().index;
    }

    bool scalar()
    {
        value_done();
        return true;
    }

    bool open(bool is_object)
    {
        // Checked before the frame is made: each frame holds its pointer, so text nested without
        // bound would cost memory by the square of its depth.
        if (m_max_depth != 0 && m_frames.size() >= m_max_depth) {
            m_error = "nested deeper than " + std::to_string(m_max_depth) + " levels";
            return false;
        }
        m_frames.push_back(Frame { is_object, child_pointer(), {}, {}, 0 });
        return true;
    }

    bool close()
    {
        m_frames.pop_back();
        value_done();
        return true;
    }

    std::set<std::string>& m_repeated;
    std::size_t m_max_depth;
    std::vector<Frame> m_frames;
    std::string m_error;
};

char const* type_text(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::number_float:
        return "a number with a fraction or exponent";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "an integer";
    default:
        return "an unsupported value";
    }
}

} // namespace

std::string pointer_append(std::string const& pointer, std::string_view token)
{
    std::string result = pointer;
    result.reserve(pointer.size() + token.size() + 1);
    result += '/';
    for (char c : token) {
        if (c == '~')
            result += "~0";
        else if (c == '/')
            result += "~1";
        else
            result += c;
    }
    return result;
}

Decoded<StrictDocument> StrictDocument::parse(std::string_view text, ParseLimits limits)
{
    if (limits.max_bytes != 0 && text.size() > limits.max_bytes)
        return make_error(DecodeError { "larger than " + std::to_string(limits.max_bytes) + " bytes" });
    StrictDocument document;
    RepeatedKeyFinder finder(document.m_repeated, limits.max_depth);
    // strict = true: only whitespace may follow the value.
    if (!Json::sax_parse(text.begin(), text.end(), &finder, nlohmann::detail::input_format_t::json, true))
        return make_error(DecodeError { finder.error().empty() ? "invalid JSON" : finder.error() });
    document.m_root = Json::parse(text.begin(), text.end(), nullptr, false);
    if (document.m_root.is_discarded())
        return make_error(DecodeError { "invalid JSON" });
    return document;
}

bool StrictDocument::is_repeated(std::string const& object_pointer, std::string_view key) const
{
    return !m_repeated.empty() && m_repeated.contains(pointer_append(object_pointer, key));
}

DecodeError ValueReader::fail(std::string_view what) const
{
    return DecodeError { (m_pointer.empty() ? std::string("/") : m_pointer) + ": " + std::string(what) };
}

Decoded<ObjectReader> ValueReader::object() const
{
    if (!m_value->is_object())
        return make_error(fail(std::string("expected an object, found ") + type_text(*m_value)));
    return ObjectReader(*m_document, *m_value, m_pointer);
}

Decoded<std::string> ValueReader::text() const
{
    if (!m_value->is_string())
        return make_error(fail(std::string("expected a string, found ") + type_text(*m_value)));
    return m_value->get_ref<std::string const&>();
}

Decoded<int64_t> ValueReader::i64() const
{
    if (m_value->is_number_unsigned()) {
        auto value = m_value->get<uint64_t>();
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return make_error(fail("integer outside the signed 64-bit range"));
        return static_cast<int64_t>(value);
    }
    if (m_value->is_number_integer())
        return m_value->get<int64_t>();
    // Numbers beyond 64 bits are read by nlohmann as floating point, so they end here too.
    return make_error(fail(std::string("expected a whole number, found ") + type_text(*m_value)));
}

Decoded<uint64_t> ValueReader::u64() const
{
    if (m_value->is_number_unsigned())
        return m_value->get<uint64_t>();
    if (m_value->is_number_integer())
        return make_error(fail("expected an unsigned whole number, found a negative one"));
    return make_error(fail(std::string("expected an unsigned whole number, found ") + type_text(*m_value)));
}

Decoded<std::optional<ValueReader>> ObjectReader::member(std::string_view key) const
{
    if (m_document->is_repeated(m_pointer, key))
        return make_error(DecodeError { (m_pointer.empty() ? std::string("/") : m_pointer) + ": key \""
            + std::string(key) + "\" occurs more than once" });
    auto found = m_object->find(key);
    if (found == m_object->end())
        return std::optional<ValueReader> {};
    return std::optional<ValueReader> { ValueReader(*m_document, *found, pointer_append(m_pointer, key)) };
}

Decoded<ValueReader> ObjectReader::required(std::string_view key) const
{
    auto value = TRY(member(key));
    if (!value)
        return make_error(DecodeError { (m_pointer.empty() ? std::string("/") : m_pointer) + ": missing key \""
            + std::string(key) + "\"" });
    return *value;
}

Decoded<std::string> ObjectReader::required_text(std::string_view key) const
{
    auto value = TRY(required(key));
    return value.text();
}

Decoded<std::optional<std::string>> ObjectReader::optional_text(std::string_view key) const
{
    return optional_with(key, [](ValueReader const& value) { return value.text(); });
}

Decoded<std::optional<int64_t>> ObjectReader::optional_i64(std::string_view key) const
{
    return optional_with(key, [](ValueReader const& value) { return value.i64(); });
}

bool is_kind(Json const& value, JsonKind kind)
{
    switch (kind) {
    case JsonKind::Object:
        return value.is_object();
    case JsonKind::Text:
        return value.is_string();
    case JsonKind::Number:
        return value.is_number();
    }
    return false;
}

Decoded<std::optional<std::string>> ObjectReader::lenient_text(std::string_view key) const
{
    return lenient_with(key, JsonKind::Text, [](ValueReader const& value) { return value.text(); });
}

Decoded<std::optional<int64_t>> ObjectReader::lenient_i64(std::string_view key) const
{
    return lenient_with(key, JsonKind::Number, [](ValueReader const& value) { return value.i64(); });
}

Decoded<uint64_t> ObjectReader::required_u64(std::string_view key) const
{
    auto value = TRY(required(key));
    return value.u64();
}

} // namespace kolvex::jira
