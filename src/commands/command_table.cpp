/*
 * Turns the JSON arguments of a named call into typed C++ values and keeps the map from command
 * names to handlers. A lookup in the argument object feeds a decoder chosen by type, whose bare
 * reason is then wrapped with the key and the command name. Each registration fills a scratch
 * table and copies its entries into the process-wide one, ending the program when a name is
 * already there. Sync and task commands share one map, and tasks that answer plain JSON are
 * wrapped so that each stored task answers in wire form. The map has no lock, so registration must
 * be over before other threads look commands up.
 */
#include "commands/command_table.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kolvex::commands {

namespace {

// Signed and unsigned storage are both called "integer", since the difference lies in how the
// reader keeps a number and not in what the page sent.
std::string_view kind_of(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer";
    case Json::value_t::number_float:
        return "floating point";
    case Json::value_t::string:
        return "string";
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "byte array";
    case Json::value_t::discarded:
        break;
    }
    return "unknown value";
}

// For a number of the right kind but the wrong size: -1 read as u32 gives "invalid value: negative
// integer, expected u32".
std::string out_of_range(Json const& value, std::string_view expected)
{
    // The sign is read only from signed storage. An unsigned value of 2^63 or more would turn
    // negative when read as int64 and be described wrongly.
    bool negative = value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
    return std::string("invalid value: ") + (negative ? "negative integer" : "integer out of range")
        + ", expected " + std::string(expected);
}

// Decoders of one present value; an error is the reason only.
template<typename T>
struct Decode;

template<>
struct Decode<std::string> {
    static Result<std::string, std::string> from(Json const& value)
    {
        if (!value.is_string())
            return make_error(type_mismatch(value, "a string"));
        return value.get<std::string>();
    }
};

template<>
struct Decode<bool> {
    static Result<bool, std::string> from(Json const& value)
    {
        if (!value.is_boolean())
            return make_error(type_mismatch(value, "a boolean"));
        return value.get<bool>();
    }
};

// Accepts integers too, so 5 becomes 5.0. Integers beyond 2^53 may be rounded.
template<>
struct Decode<double> {
    static Result<double, std::string> from(Json const& value)
    {
        if (!value.is_number())
            return make_error(type_mismatch(value, "f64"));
        return value.get<double>();
    }
};

template<>
struct Decode<std::int64_t> {
    static Result<std::int64_t, std::string> from(Json const& value)
    {
        // The JSON parser keeps negative integers as signed and others as unsigned, so both forms
        // must be handled: -5 returns here, 5 goes through the branch below. 3.0 is a floating
        // point value and reaches the type mismatch.
        if (value.is_number_integer() && !value.is_number_unsigned())
            return value.get<std::int64_t>();
        if (value.is_number_unsigned()) {
            auto number = value.get<std::uint64_t>();
            // Compared while still unsigned: 9223372036854775807 passes, and one more is refused
            // before the cast could make it negative.
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return make_error(out_of_range(value, "i64"));
            return static_cast<std::int64_t>(number);
        }
        return make_error(type_mismatch(value, "i64"));
    }
};

// Shared by both unsigned decoders. The kind is tested first, then the sign, then the upper bound,
// so each failure gets its own reason.
template<typename U>
Result<U, std::string> decode_unsigned(Json const& value, std::string_view expected)
{
    if (!value.is_number_integer())
        return make_error(type_mismatch(value, expected));
    // Must come before the read as uint64, where -1 would become 18446744073709551615 and pass as
    // a valid u64.
    if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)
        return make_error(out_of_range(value, expected));
    auto number = value.get<std::uint64_t>();
    // Can only fail for the narrower type: 4294967296 is refused as u32, while no uint64 exceeds
    // its own maximum.
    if (number > std::numeric_limits<U>::max())
        return make_error(out_of_range(value, expected));
    return static_cast<U>(number);
}

template<>
struct Decode<std::uint64_t> {
    static Result<std::uint64_t, std::string> from(Json const& value)
    {
        return decode_unsigned<std::uint64_t>(value, "u64");
    }
};

template<>
struct Decode<std::uint32_t> {
    static Result<std::uint32_t, std::string> from(Json const& value)
    {
        return decode_unsigned<std::uint32_t>(value, "u32");
    }
};

} // namespace

std::string type_mismatch(Json const& found, std::string_view expected)
{
    return "invalid type: " + std::string(kind_of(found)) + ", expected " + std::string(expected);
}

Args::Args(std::string_view command, Json object, CallContext context)
    : m_command(command)
    , m_object(std::move(object))
    , m_context(std::move(context))
{
}

// Without a recorded set the answer is false, so a call passed as parsed JSON shows no repeats.
bool Args::is_repeated(std::string const& pointer) const
{
    return m_context.repeated_keys && m_context.repeated_keys->contains(pointer);
}

// The pointer leads into m_object and is good only while this Args lives. Arguments that are not
// an object read as having no keys, which makes required ones missing and optional ones none.
Json const* Args::find(std::string_view key) const
{
    if (!m_object.is_object())
        return nullptr;
    auto it = m_object.find(key);
    return it == m_object.end() ? nullptr : &*it;
}

std::string Args::invalid(std::string_view key, std::string_view reason) const
{
    return "invalid args `" + std::string(key) + "` for command `" + m_command + "`: " + std::string(reason);
}

// The command and key appear twice by design of the wrapping: "invalid args `url` for command
// `open_url`: command open_url missing required key url".
std::string Args::missing(std::string_view key) const
{
    return invalid(key, "command " + m_command + " missing required key " + std::string(key));
}

template<typename T>
Result<T, std::string> Args::req(std::string_view key) const
{
    // Only an absent key is missing. A null value goes on to the decoder and fails there with
    // "invalid type: null".
    auto const* value = find(key);
    if (!value)
        return make_error(missing(key));
    auto decoded = Decode<T>::from(*value);
    if (decoded.is_error())
        return make_error(invalid(key, decoded.error()));
    return decoded.release_value();
}

template<typename T>
Result<std::optional<T>, std::string> Args::opt(std::string_view key) const
{
    auto const* value = find(key);
    // Absence and null both give none, but a present value of the wrong type is still an error and
    // not quietly dropped.
    if (!value || value->is_null())
        return std::optional<T> {};
    auto decoded = Decode<T>::from(*value);
    if (decoded.is_error())
        return make_error(invalid(key, decoded.error()));
    return std::optional<T> { decoded.release_value() };
}

// The bodies of req and opt and the decoders are visible only here, so other sources link against
// these instantiations. A new argument type needs a Decode specialisation and its lines in this
// list.
template Result<std::string, std::string> Args::req<std::string>(std::string_view) const;
template Result<bool, std::string> Args::req<bool>(std::string_view) const;
template Result<double, std::string> Args::req<double>(std::string_view) const;
template Result<std::int64_t, std::string> Args::req<std::int64_t>(std::string_view) const;
template Result<std::uint64_t, std::string> Args::req<std::uint64_t>(std::string_view) const;
template Result<std::uint32_t, std::string> Args::req<std::uint32_t>(std::string_view) const;
template Result<std::optional<std::string>, std::string> Args::opt<std::string>(std::string_view) const;
template Result<std::optional<bool>, std::string> Args::opt<bool>(std::string_view) const;
template Result<std::optional<double>, std::string> Args::opt<double>(std::string_view) const;
template Result<std::optional<std::int64_t>, std::string> Args::opt<std::int64_t>(std::string_view) const;
template Result<std::optional<std::uint64_t>, std::string> Args::opt<std::uint64_t>(std::string_view) const;
template Result<std::optional<std::uint32_t>, std::string> Args::opt<std::uint32_t>(std::string_view) const;

Result<Channel, std::string> Args::channel(std::string_view key) const
{
    auto const* value = find(key);
    if (!value)
        return make_error(missing(key));
    if (!value->is_string())
        return make_error(invalid(key, type_mismatch(*value, "a string")));
    auto const& text = value->get_ref<std::string const&>();
    auto bad = [&] {
        return make_error(invalid(key,
            "invalid channel value `" + text + "`, expected a string in the `" + std::string(channel_prefix)
                + "ID` format"));
    };
    if (!std::string_view(text).starts_with(channel_prefix))
        return bad();
    auto digits = std::string_view(text).substr(channel_prefix.size());
    std::uint64_t id = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // The digits must be used up completely: "42" gives 42, while an empty text, "4x", "-1" and a
    // number beyond 64 bits are all refused.
    if (digits.empty() || error != std::errc {} || end != digits.data() + digits.size())
        return bad();
    // The channel gets its own copy of the sender, so a task can go on sending after the Args is
    // gone.
    return Channel { id, m_context.send_channel };
}

// Null counts as present here and is returned as it is; the caller's own decoding has to deal with
// it.
Result<Json, std::string> Args::req_json(std::string_view key) const
{
    auto const* value = find(key);
    if (!value)
        return make_error(missing(key));
    return *value;
}

bool CommandTable::add(Command command)
{
    // The name is copied out first because the command, with its own name inside, is moved into
    // the map in the same call.
    auto name = command.name;
    return m_commands.emplace(std::move(name), std::move(command)).second;
}

bool CommandTable::add_sync(std::string name, SyncHandler handler)
{
    return add(Command { std::move(name), Mode::Sync, std::move(handler), {} });
}

bool CommandTable::add_task(std::string name, TaskHandler handler)
{
    // The handler lives in the stored closure and not in the coroutine's frame, so the table entry
    // must outlive the running task. The arguments are taken by value for the same reason: the
    // frame owns them across suspension.
    return add_answer_task(std::move(name), [handler = std::move(handler)](AppContext& app, Args args) -> asio::awaitable<CmdAnswer> {
        co_return to_wire_result(co_await handler(app, std::move(args)));
    });
}

bool CommandTable::add_answer_task(std::string name, AnswerTaskHandler handler)
{
    return add(Command { std::move(name), Mode::Task, {}, std::move(handler) });
}

// The pointer stays valid when more commands are added, since std::map does not move its nodes.
Command const* CommandTable::find(std::string_view name) const
{
    auto it = m_commands.find(name);
    return it == m_commands.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const
{
    std::vector<std::string> names;
    names.reserve(m_commands.size());
    for (auto const& [name, command] : m_commands)
        names.push_back(name);
    return names;
}

CommandTable& registry()
{
    // Built on first use, so registrars in other sources can run in whatever order static
    // initialisation takes.
    static CommandTable table;
    return table;
}

Registrar::Registrar(char const* group, void (*add)(CommandTable&))
{
    auto& table = registry();
    CommandTable group_table;
    add(group_table);
    for (auto const& name : group_table.names()) {
        auto const* command = group_table.find(name);
        // A stored task is already in wire form, so it is copied through add_answer_task and not
        // wrapped a second time.
        bool added = command->mode == Mode::Sync ? table.add_sync(name, command->sync) : table.add_answer_task(name, command->task);
        if (!added) {
            std::fprintf(stderr, "command %s of group %s is registered twice\n", name.c_str(), group);
            std::abort();
        }
    }
}

} // namespace kolvex::commands
