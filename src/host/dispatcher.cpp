/*
 * Looks a call up in the command table, runs it by its mode and turns results and exceptions alike
 * into one answer. A sync command runs and replies inside dispatch; a task command goes to the
 * runtime as a coroutine that replies when it ends. The waiting calls take the same path: answer
 * blocks on a promise that the reply fulfils, and call converts what answer returns.
 */
#include "host/dispatcher.hpp"

#include "telemetry/tracing.hpp"

#include <exception>
#include <future>
#include <memory>

namespace kolvex::host {

namespace {

std::string failure_text(std::string const& command, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (std::exception const& e) {
        return "command " + command + " failed: " + e.what();
    } catch (...) {
        return "command " + command + " failed";
    }
}

// The handler, arguments and reply are taken by value, so they live in the coroutine's frame after
// dispatch has returned; app is a reference and must outlive the task.
asio::awaitable<void> run_task(commands::AnswerTaskHandler handler, AppContext& app, commands::Args args,
    Dispatcher::Reply reply)
{
    // Taken before args is moved into the handler, because the failure text needs it afterwards.
    auto name = args.command();
    CmdAnswer result;
    std::exception_ptr error;
    try {
        result = co_await handler(app, std::move(args));
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        result = make_error(failure_text(name, error));
    // Outside the try block, so that an exception from the reply itself is not taken for the
    // command's and answered a second time.
    reply(std::move(result));
}

}

Dispatcher::Dispatcher(AppContext& app, commands::CommandTable const& table)
    : m_app(app)
    , m_table(table)
{
}

std::string Dispatcher::not_found_text(std::string_view name)
{
    return "Command " + std::string(name) + " not found";
}

bool Dispatcher::dispatch(std::string_view name, Json args, CallContext context, Reply reply)
{
    auto const* command = m_table.find(name);
    if (!command)
        return false;
    commands::Args decoder(command->name, std::move(args), std::move(context));
    // Each call is a performance transaction, ended when it answers.
    auto trace = std::make_shared<telemetry::Span>(telemetry::start_transaction(command->name, "command"));
    // Copies of this lambda share one span through the pointer, so whichever path answers ends the
    // same transaction.
    auto answered = [trace](CmdAnswer const& result) {
        if (result.is_error())
            trace->set_status("internal_error");
        trace->finish();
    };
    if (command->mode == commands::Mode::Sync) {
        CmdResult result;
        try {
            result = command->sync(m_app, decoder);
        } catch (...) {
            result = make_error(failure_text(command->name, std::current_exception()));
        }
        auto wire = to_wire_result(std::move(result));
        // Runs before the reply, which moves the result away.
        answered(wire);
        reply(std::move(wire));
        return true;
    }
    // The reply is shared so that a task the runtime refuses can still be answered here.
    auto shared_reply = std::make_shared<Reply>([answered, reply = std::move(reply)](CmdAnswer result) {
        answered(result);
        reply(std::move(result));
    });
    bool started = m_app.runtime.spawn(
        run_task(command->task, m_app, std::move(decoder), [shared_reply](CmdAnswer result) { (*shared_reply)(std::move(result)); }));
    if (!started)
        (*shared_reply)(make_error(std::string("the application is shutting down")));
    return true;
}

CmdResult Dispatcher::call(std::string_view name, Json const& args, CallContext context)
{
    return to_json_result(answer(name, args, std::move(context)));
}

CmdAnswer Dispatcher::answer(std::string_view name, Json const& args, CallContext context)
{
    // Shared because std::function needs a callable that can be copied, and a promise can only be
    // moved.
    auto promise = std::make_shared<std::promise<CmdAnswer>>();
    auto answer = promise->get_future();
    if (!dispatch(name, args, std::move(context), [promise](CmdAnswer result) { promise->set_value(std::move(result)); }))
        return make_error(not_found_text(name));
    try {
        // Blocks until the reply sets the value; if the last holder of the promise goes without
        // setting it, get throws.
        return answer.get();
    } catch (std::future_error const&) {
        // The task was destroyed unanswered: the runtime shut down under it.
        return make_error("command " + std::string(name) + " was dropped at shutdown");
    }
}

} // namespace kolvex::host
