#pragma once
// The one road from the pages to the native side. The shell hands every call of the program's own
// commands to `dispatch` with a one-shot reply; the dispatcher finds the command, runs it on the
// calling thread (sync commands) or as a task of the control pool (task commands), and answers
// exactly once with the command's JSON value (or the JSON text it wrote) or its error text. It holds no state of its own and
// knows nothing of windows: the shell does the admission of the calling page before it calls here.

#include "commands/command_table.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace kolvex::host {

using commands::CallContext;
using commands::CmdAnswer;
using commands::CmdResult;

class Dispatcher {
public:
    using Reply = std::function<void(CmdAnswer)>;

    explicit Dispatcher(AppContext& app, commands::CommandTable const& table = commands::registry());

    // False for a name that is not a command (whole name, case-sensitive): nothing runs, `reply`
    // is not called, and the shell rejects the call with `not_found_text(name)`. True otherwise:
    // a sync command has answered before this returns; a task command answers later, from a
    // runtime thread. A command that throws answers an error text; a task refused because the
    // runtime is shutting down answers one too.
    bool dispatch(std::string_view name, Json args, CallContext context, Reply reply);

    // For tests and tools: dispatches and waits for the answer as the page gets it. An unknown name
    // answers the not-found text as an error. Must not be called from a runtime thread.
    CmdAnswer answer(std::string_view name, Json const& args = Json::object(), CallContext context = {});
    // The same answer read as a tree.
    CmdResult call(std::string_view name, Json const& args = Json::object(), CallContext context = {});

    static std::string not_found_text(std::string_view name);

private:
    AppContext& m_app;
    commands::CommandTable const& m_table;
};

} // namespace kolvex::host
