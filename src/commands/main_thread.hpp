#pragma once
// Work a task command has to do on the shell's main thread (window operations), awaited without
// blocking a runtime thread: the work is posted to the main thread and the coroutine resumes on its
// own executor with the work's result.

#include "state/app_context.hpp"

#include <asio.hpp>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kolvex::commands {

// Runs `work()` on the main thread and gives back its result. The result type must be copyable.
// Never call it from the main thread itself while the main thread waits for this task. Should the
// shell drop the work (it is ending), the task never resumes and ends with the runtime.
template<typename F>
auto on_main_thread(AppContext& app, F work) -> asio::awaitable<std::invoke_result_t<F&>>
{
    using R = std::invoke_result_t<F&>;
    auto executor = co_await asio::this_coro::executor;
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(R)>(
        [&app, executor](auto handler, F work) {
            using Handler = decltype(handler);
            struct State {
                std::optional<Handler> handler;
                F work;
            };
            auto state = std::make_shared<State>(State { std::move(handler), std::move(work) });
            app.shell.post_to_main([state, executor] {
                R result = state->work();
                asio::post(executor, [state, result = std::move(result)]() mutable {
                    auto done = std::move(*state->handler);
                    state->handler.reset();
                    std::move(done)(std::move(result));
                });
            });
        },
        asio::use_awaitable, std::move(work));
}

} // namespace kolvex::commands
