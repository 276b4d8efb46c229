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
// `work` lives in this coroutine's frame, which waits for it.
// Never call it from the main thread itself while the main thread waits for this task. Should the
// shell drop the work (it is ending), the task never resumes and ends with the runtime.
template<typename F>
auto on_main_thread(AppContext& app, F work) -> asio::awaitable<std::invoke_result_t<F&>>
{
    using R = std::invoke_result_t<F&>;
    auto executor = co_await asio::this_coro::executor;
    // The initiation is a named local: g++ 12 may destroy a closure with non-trivial captures
    // twice when it is made inside the co_await expression.
    auto initiation = [&app, &work, executor](auto handler) {
        using Handler = decltype(handler);
        auto slot = std::make_shared<std::optional<Handler>>(std::move(handler));
        app.shell.post_to_main([slot, &work, executor] {
            R result = work();
            asio::post(executor, [slot, result = std::move(result)]() mutable {
                auto done = std::move(**slot);
                slot->reset();
                std::move(done)(std::move(result));
            });
        });
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(R)>(initiation, asio::use_awaitable);
}

} // namespace kolvex::commands
