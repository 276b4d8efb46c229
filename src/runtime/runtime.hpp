#pragma once
// The asynchronous runtime of the native side.
//
// Two Asio thread pools: the control pool runs every coroutine (task commands, the connectivity
// loop, flushes, background refreshes) and all their waits; the blocking pool runs the blocking
// libcurl calls, reached from a coroutine through `offload`. Every detached task goes through
// `Runtime::spawn`, which counts it, so that tests can wait until the runtime is idle and shutdown
// can end everything that is still pending.
//
// Rule for every coroutine: no mutex is held across a co_await.

#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace kolvex {

// Counts the tasks that are alive. A task holds a Ticket for as long as its coroutine frame lives,
// so a task that ends, throws, or is destroyed at shutdown all release it.
class TaskTracker {
public:
    class Ticket {
    public:
        Ticket() = default;
        explicit Ticket(TaskTracker* tracker)
            : m_tracker(tracker)
        {
        }
        Ticket(Ticket&& other) noexcept
            : m_tracker(std::exchange(other.m_tracker, nullptr))
        {
        }
        Ticket& operator=(Ticket&& other) noexcept
        {
            if (this != &other) {
                release();
                m_tracker = std::exchange(other.m_tracker, nullptr);
            }
            return *this;
        }
        Ticket(Ticket const&) = delete;
        Ticket& operator=(Ticket const&) = delete;
        ~Ticket() { release(); }

    private:
        void release();
        TaskTracker* m_tracker { nullptr };
    };

    Ticket enter();
    std::size_t active() const;
    // Waits until no task is alive; false when the timeout passed first.
    bool wait_idle(std::chrono::milliseconds timeout);

private:
    void leave();

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::size_t m_active { 0 };
};

class Runtime {
public:
    struct Options {
        std::size_t control_threads { 4 };
        std::size_t blocking_threads { 16 };
    };
    using Executor = asio::thread_pool::executor_type;

    Runtime();
    explicit Runtime(Options options);
    ~Runtime();
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;

    Executor control();
    Executor blocking();

    // Starts `task` as a detached task on the control pool. False (and the task is dropped
    // unstarted) once shutdown has begun. An exception escaping the task ends only that task; it
    // is written to standard error.
    bool spawn(asio::awaitable<void> task);

    // Starts a task that runs for the life of the program (the connectivity loop). It is not
    // counted by wait_idle, which would otherwise never return; shutdown unwinds it like any task.
    bool spawn_loop(asio::awaitable<void> task);

    // For tests: waits until every spawned task has ended.
    bool wait_idle(std::chrono::milliseconds timeout) { return m_tracker.wait_idle(timeout); }
    std::size_t active_tasks() const { return m_tracker.active(); }

    // Ends the runtime: refuses new tasks, raises the stop flag (long transfers poll it and abort),
    // stops both pools, joins their threads, then destroys whatever was still pending, so every
    // suspended coroutine is unwound while the state it refers to is still alive. Idempotent. Must
    // not be called from a thread of either pool.
    void shutdown();

    bool stopping() const { return m_stopping->load(); }
    // Polled by blocking work (libcurl's progress callback) to abort at shutdown. Shared, so that a
    // Jira client may keep it.
    std::shared_ptr<std::atomic<bool>> const& stop_flag() const { return m_stopping; }

private:
    // A thread pool whose queued handlers can be destroyed while the pool itself stays, so that
    // what their destruction posts or releases still finds it.
    class Pool : public asio::thread_pool {
    public:
        using asio::thread_pool::thread_pool;
        void destroy_pending() { shutdown(); }
    };

    bool start(asio::awaitable<void> task, bool counted);

    std::shared_ptr<std::atomic<bool>> m_stopping { std::make_shared<std::atomic<bool>>(false) };
    TaskTracker m_tracker;
    // Every task's frame, the loops' too: shutdown waits for all of them to be destroyed.
    TaskTracker m_frames;
    std::mutex m_shutdown_mutex;
    // Shared by spawn, exclusive while the pools are destroyed.
    std::shared_mutex m_pools_mutex;
    std::optional<Pool> m_control;
    std::optional<Pool> m_blocking;
};

// Waits `delay` on the calling coroutine's executor without blocking a thread.
asio::awaitable<void> sleep_for(std::chrono::milliseconds delay);

// Runs the blocking callable `work` on the blocking pool and resumes the caller on its own executor
// with the result. The result type must be default-constructible (Result is).
template<typename F>
auto offload(Runtime& runtime, F work) -> asio::awaitable<std::invoke_result_t<F&>>
{
    using R = std::invoke_result_t<F&>;
    // The child refers to `work` in this frame, which waits for it. (No closure with non-trivial
    // captures is made inside the co_await expression: g++ 12 may destroy such a temporary twice.)
    auto child = [&work]() -> asio::awaitable<R> { co_return work(); };
    if constexpr (std::is_void_v<R>)
        co_await asio::co_spawn(runtime.blocking(), child, asio::use_awaitable);
    else
        co_return co_await asio::co_spawn(runtime.blocking(), child, asio::use_awaitable);
}

namespace detail {
template<typename T>
using JoinValue = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;
}

// Runs every child at once on the caller's executor and waits for all of them. The answer holds one
// entry per child, in the children's order: for void children true when it ended normally, for
// valued children its value; a child that threw gives false or no value ("ended without an answer").
template<typename T>
asio::awaitable<std::vector<detail::JoinValue<T>>> join_all(std::vector<asio::awaitable<T>> children)
{
    using Results = std::vector<detail::JoinValue<T>>;
    if (children.empty())
        co_return Results {};
    auto executor = co_await asio::this_coro::executor;
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Results)>(
        [&children, executor](auto handler) {
            // The last child may end, and this coroutine resume on another thread and free its frame
            // (and `children` in it), before the loop below has returned: the loop reads only what
            // lives on this stack.
            auto pending = std::move(children);
            std::size_t const count = pending.size();
            using Handler = decltype(handler);
            struct State {
                std::mutex mutex;
                std::size_t remaining { 0 };
                Results results;
                std::optional<Handler> handler;
            };
            auto state = std::make_shared<State>();
            state->remaining = count;
            state->results.resize(count);
            state->handler.emplace(std::move(handler));
            auto finish_one = [state, executor](std::size_t index, detail::JoinValue<T> value) {
                std::unique_lock lock(state->mutex);
                state->results[index] = std::move(value);
                if (--state->remaining != 0)
                    return;
                auto results = std::move(state->results);
                auto done = std::move(*state->handler);
                state->handler.reset();
                lock.unlock();
                asio::post(executor, [done = std::move(done), results = std::move(results)]() mutable {
                    std::move(done)(std::move(results));
                });
            };
            for (std::size_t i = 0; i < count; ++i) {
                if constexpr (std::is_void_v<T>) {
                    asio::co_spawn(executor, std::move(pending[i]),
                        [finish_one, i](std::exception_ptr error) { finish_one(i, !error); });
                } else {
                    asio::co_spawn(executor, std::move(pending[i]), [finish_one, i](std::exception_ptr error, T value) {
                        finish_one(i, error ? std::optional<T> {} : std::optional<T> { std::move(value) });
                    });
                }
            }
        },
        asio::use_awaitable);
}

} // namespace kolvex
