#include "runtime/runtime.hpp"

#include <cstdio>

namespace kolvex {

void TaskTracker::Ticket::release()
{
    if (m_tracker)
        std::exchange(m_tracker, nullptr)->leave();
}

TaskTracker::Ticket TaskTracker::enter()
{
    std::lock_guard lock(m_mutex);
    ++m_active;
    return Ticket { this };
}

void TaskTracker::leave()
{
    std::lock_guard lock(m_mutex);
    if (--m_active == 0)
        m_idle.notify_all();
}

std::size_t TaskTracker::active() const
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

bool TaskTracker::wait_idle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [&] { return m_active == 0; });
}

Runtime::Runtime()
    : Runtime(Options {})
{
}

Runtime::Runtime(Options options)
{
    m_control.emplace(options.control_threads);
    m_blocking.emplace(options.blocking_threads);
}

Runtime::~Runtime()
{
    shutdown();
}

Runtime::Executor Runtime::control()
{
    return m_control->get_executor();
}

Runtime::Executor Runtime::blocking()
{
    return m_blocking->get_executor();
}

namespace {

// The frame of this wrapper owns the ticket, so the task counts as alive until its frame is gone,
// whichever way that happens.
asio::awaitable<void> tracked(asio::awaitable<void> task, TaskTracker::Ticket, TaskTracker::Ticket)
{
    co_await std::move(task);
}

}

bool Runtime::spawn(asio::awaitable<void> task)
{
    return start(std::move(task), true);
}

bool Runtime::spawn_loop(asio::awaitable<void> task)
{
    return start(std::move(task), false);
}

bool Runtime::start(asio::awaitable<void> task, bool counted)
{
    // Checked before the lock too: a frame unwound during shutdown may try to spawn.
    if (m_stopping->load())
        return false;
    std::shared_lock pools(m_pools_mutex);
    if (m_stopping->load() || !m_control)
        return false;
    auto ticket = counted ? m_tracker.enter() : TaskTracker::Ticket {};
    asio::co_spawn(*m_control, tracked(std::move(task), std::move(ticket), m_frames.enter()), [](std::exception_ptr error) {
        if (!error)
            return;
        try {
            std::rethrow_exception(error);
        } catch (std::exception const& e) {
            std::fprintf(stderr, "task ended with an exception: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "task ended with an unknown exception\n");
        }
    });
    return true;
}

void Runtime::shutdown()
{
    std::lock_guard lock(m_shutdown_mutex);
    m_stopping->store(true);
    if (!m_control)
        return;
    m_control->stop();
    m_blocking->stop();
    m_control->join();
    m_blocking->join();
    // The handlers still queued own the suspended coroutine frames (whose tickets release the
    // trackers), and destroying them reaches into both pools: a child on the blocking pool holds
    // its parent's continuation and a claim on the control pool, and a destroyed frame posts its
    // last step to its own pool. So both pools drop their handlers, in rounds, until every task's
    // frame is gone, and only then is either pool destroyed.
    for (int round = 0; round < 16; ++round) {
        m_control->destroy_pending();
        m_blocking->destroy_pending();
        if (m_frames.active() == 0)
            break;
    }
    std::unique_lock pools(m_pools_mutex);
    m_control.reset();
    m_blocking.reset();
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds delay)
{
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(delay);
    co_await timer.async_wait(asio::use_awaitable);
}

} // namespace kolvex
