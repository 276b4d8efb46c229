#pragma once
// The pages' road to the native side, without GTK: what a call looks like once it has been read
// off the web view, how it is answered, and the rules that admit it.
//
// A page calls window.webkit.messageHandlers.kolvexIpc.postMessage({cmd, args}) and its promise
// settles with {ok: true, value} or {ok: false, error}. Events and progress-channel messages go the
// other way through window.__KOLVEX_IPC__.dispatchEvent(name, payload) and
// .dispatchChannel(id, message).

#include "common/json.hpp"
#include "common/result.hpp"
#include "common/wire_value.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kolvex::platform {

// The origin every page of ours is served from.
inline constexpr std::string_view page_scheme = "kolvex-app";
inline constexpr std::string_view page_origin = "kolvex-app://localhost";

// A command's answer: its JSON value (or JSON text written for it), or the one error text that
// becomes the page's rejection.
using Answer = WireResult;

// The one-shot answer of a call. Copies share one slot: the first answer wins and later ones are
// dropped. When the last copy goes away unanswered, the page gets "internal error: command
// dropped", so that every promise of a page settles exactly once. Answer from any thread.
class Responder {
public:
    using Sink = std::function<void(Answer)>;
    explicit Responder(Sink);

    void answer(Answer) const;
    bool answered() const;

private:
    struct Slot;
    std::shared_ptr<Slot> m_slot;
};

// Sends one message over a page's progress channel; false once the page is gone.
using ChannelSender = std::function<bool(Json const&)>;

// One call of a page, as handed to the program's command handler.
struct Invocation {
    std::string cmd;
    Json args; // as the page sent it; null when it sent none
    // Where those arguments repeated a key, as the page's text said; none when nowhere.
    std::shared_ptr<std::set<std::string> const> repeated_in_args {};
    std::string window_label; // "main" or "tray-popover"
    Responder responder;
    // Makes the sender for the channel a page passed as "__CHANNEL__:<id>"; bound to the calling
    // page, not broadcast.
    std::function<ChannelSender(std::uint64_t id)> channel;
};

// The handler the shell forwards the program's own commands to. Returns false when it does not
// know the command; the shell then answers "Command <name> not found".
using CommandHandler = std::function<bool(Invocation)>;

// The handler for add-on commands (names beginning "plugin:"). Same contract; without one, or
// when it returns false, the call is refused with "Command <name> not allowed by ACL".
using AddonHandler = std::function<bool(Invocation)>;

struct IpcCall {
    std::string cmd;
    Json args;
    // Where the arguments as sent repeated a key (see commands::CallContext::repeated_keys).
    std::shared_ptr<std::set<std::string> const> repeated_in_args {};
};

// Reads the message a page posted: an object {cmd, args}, or the same object as JSON text. The
// text is bounded in size and nesting (app/call_message.hpp): beyond them the call is refused with
// "invalid IPC message: " and the reason.
Result<IpcCall, std::string> parse_ipc_message(std::string_view json_text);

// True when a page at this address may call commands: it must be served from our own scheme and
// origin. (The caller also checks that the view is one of the program's windows.)
bool is_own_page(std::string_view uri);

// True for the addresses the system browser may get: http and https only.
bool is_external_web_url(std::string_view uri);

// The text of the reply envelope the page's promise resolves with: {"ok":true,"value":...} or
// {"ok":false,"error":"..."}.
std::string reply_envelope(Answer const&);
// The same, reusing the buffer of text written for the answer (a month of worklogs is a megabyte).
std::string reply_envelope(Answer&&);

std::string not_found_text(std::string_view cmd);
std::string not_allowed_text(std::string_view cmd);

}
