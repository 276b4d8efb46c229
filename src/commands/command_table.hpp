#pragma once
// The command surface of the native side: the table of named commands the pages call, the
// decoder of their JSON arguments, and the registration through which each command file adds its
// commands to the table.
//
// A command file registers its entries once, at start-up, with KOLVEX_REGISTER_COMMANDS:
//
//     namespace {
//     CmdResult get_connectivity(AppContext& app, Args&) { ... }
//     asio::awaitable<CmdResult> stop_timer(AppContext& app, Args args) { ... }
//     }
//     KOLVEX_REGISTER_COMMANDS(timer_commands, [](CommandTable& table) {
//         table.add_sync("get_connectivity", get_connectivity);
//         table.add_task("stop_timer", stop_timer);
//     })
//
// Sync commands run on the thread that delivered the call (the shell's main thread) and must do
// only short local work. Task commands run as tasks of the control pool. A handler decodes its
// arguments first, in the order the pages' contract lists them, so the first bad argument is the
// one reported:
//
//     auto issue_id = TRY(args.req<std::string>("issueId"));
//     auto started = TRY(args.opt<std::int64_t>("startedAtMs"));

#include "common/json.hpp"
#include "common/result.hpp"
#include "state/app_context.hpp"

#include <asio.hpp>

#include "common/wire_value.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::commands {

// A command answers a JSON value (null for nothing) or one human-readable error text, which the
// page receives unchanged as the rejection of its call.
using CmdResult = Result<Json, std::string>;
// The answer as it travels to the page: the value may also be JSON text the command wrote itself
// (common/wire_value.hpp), for answers too large to build as a tree first.
using CmdAnswer = WireResult;

// What the shell knows about one call beyond its name and arguments.
struct CallContext {
    // Sends one message on the calling page's progress channel with the given id; false when the
    // channel is gone. Empty when the caller offers no channels.
    std::function<bool(std::uint64_t channel_id, Json const& message)> send_channel;
    // Where the argument object as sent held a key more than once (the JSON pointers of the second
    // and later occurrences, relative to the arguments: "/issues/0/issueKey"). The parsed object
    // keeps one of them; commands whose records refuse repeated keys ask Args::is_repeated. Empty
    // when the caller passed parsed JSON.
    std::shared_ptr<std::set<std::string> const> repeated_keys {};
};

// A progress channel the page created for one call ("__CHANNEL__:<id>").
class Channel {
public:
    Channel() = default;
    Channel(std::uint64_t id, std::function<bool(std::uint64_t, Json const&)> sender)
        : m_id(id)
        , m_sender(std::move(sender))
    {
    }
    std::uint64_t id() const { return m_id; }
    // False when the page's end is gone (or the caller offered no channels).
    bool send(Json const& message) const { return m_sender && m_sender(m_id, message); }

private:
    std::uint64_t m_id { 0 };
    std::function<bool(std::uint64_t, Json const&)> m_sender;
};

inline constexpr std::string_view channel_prefix = "__CHANNEL__:";

// Decodes the arguments of one call. A failure is the complete rejection text,
// "invalid args `<key>` for command `<command>`: <reason>". Argument values never appear in a text
// (they may be secrets).
//
// Kinds: std::string (a JSON string); std::int64_t (a JSON integer in range); std::uint64_t and
// std::uint32_t (a JSON integer, not negative, in range); bool; double (any JSON number). A number
// written with a decimal point or an exponent is not an integer. A missing key (or an argument value
// that is not an object) fails a required argument; an optional one becomes none, as does null.
// Null for a required argument is a value of the wrong type. Keys nobody asks for are ignored.
class Args {
public:
    Args(std::string_view command, Json object, CallContext context = {});

    template<typename T>
    Result<T, std::string> req(std::string_view key) const;
    template<typename T>
    Result<std::optional<T>, std::string> opt(std::string_view key) const;

    // A progress channel argument (required).
    Result<Channel, std::string> channel(std::string_view key) const;
    // The raw value of a required argument, for arguments with a decoding of their own (lists of
    // records); a handler reports its own reasons through `invalid`.
    Result<Json, std::string> req_json(std::string_view key) const;

    // True when the call's text held the key at this JSON pointer (relative to the arguments) more
    // than once (see CallContext::repeated_keys).
    bool is_repeated(std::string const& pointer) const;

    std::string invalid(std::string_view key, std::string_view reason) const;
    std::string missing(std::string_view key) const;
    std::string const& command() const { return m_command; }

private:
    Json const* find(std::string_view key) const;

    std::string m_command;
    Json m_object;
    CallContext m_context;
};

// The JSON reader's description of a value of the wrong kind, e.g. "invalid type: string, expected
// u64". Exposed for decoders of composite arguments.
std::string type_mismatch(Json const& found, std::string_view expected);

enum class Mode { Sync,
    Task };
using SyncHandler = std::function<CmdResult(AppContext&, Args&)>;
using TaskHandler = std::function<asio::awaitable<CmdResult>(AppContext&, Args)>;
using AnswerTaskHandler = std::function<asio::awaitable<CmdAnswer>(AppContext&, Args)>;

struct Command {
    std::string name;
    Mode mode { Mode::Sync };
    SyncHandler sync;
    AnswerTaskHandler task;
};

class CommandTable {
public:
    // False when the name is already taken (the first entry stays).
    bool add_sync(std::string name, SyncHandler handler);
    bool add_task(std::string name, TaskHandler handler);
    // A task that may answer text it wrote itself.
    bool add_answer_task(std::string name, AnswerTaskHandler handler);

    // Exact, case-sensitive lookup of the whole name.
    Command const* find(std::string_view name) const;
    std::vector<std::string> names() const;
    std::size_t size() const { return m_commands.size(); }

private:
    bool add(Command command);
    std::map<std::string, Command, std::less<>> m_commands;
};

// The process-wide table, filled at start-up by every KOLVEX_REGISTER_COMMANDS.
CommandTable& registry();

struct Registrar {
    // Adds a group of commands to registry(); a name registered twice ends the program at once.
    Registrar(char const* group, void (*add)(CommandTable&));
};

} // namespace kolvex::commands

#define KOLVEX_REGISTER_COMMANDS(group, ...)                                                       \
    namespace {                                                                                    \
    ::kolvex::commands::Registrar const kolvex_commands_registrar_##group { #group, __VA_ARGS__ }; \
    }
