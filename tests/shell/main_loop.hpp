#pragma once
// Driving the GTK main loop from an in-process test: iterate until a condition holds, and run
// blocking work (a D-Bus call that the main loop itself must answer) off the main thread while the
// loop keeps going.

#include <glib.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace kolvex::test {

// Iterates the default main context until `done` holds; false when the time ran out first.
inline bool pump_until(std::function<bool()> const& done, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        bool busy = false;
        while (g_main_context_pending(nullptr)) {
            g_main_context_iteration(nullptr, FALSE);
            busy = true;
        }
        if (!busy)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline void pump_for(std::chrono::milliseconds time)
{
    auto until = std::chrono::steady_clock::now() + time;
    pump_until([&] { return std::chrono::steady_clock::now() > until; }, time + std::chrono::seconds(1));
}

// Runs `work` on another thread and iterates the main loop until it has finished; its result.
template<typename F>
auto off_main(F work) -> decltype(work())
{
    auto future = std::async(std::launch::async, std::move(work));
    pump_until([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::minutes(2));
    return future.get();
}

}
