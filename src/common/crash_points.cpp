#include "common/crash_points.hpp"

#include <csignal>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace kolvex::crash {

namespace detail {

std::atomic<bool> armed { false };

namespace {
std::mutex mutex;
std::int64_t reached_count = 0;
std::int64_t kill_at = 0;
std::FILE* trace = nullptr;
}

void reached(std::string_view where) noexcept
{
    std::lock_guard lock(mutex);
    ++reached_count;
    if (trace) {
        std::fprintf(trace, "%lld %.*s\n", static_cast<long long>(reached_count), static_cast<int>(where.size()), where.data());
        std::fflush(trace);
    }
    if (reached_count == kill_at) {
        // As kill -9 from outside: no handler, no destructor, no flush of anything but the trace.
        ::kill(::getpid(), SIGKILL);
        ::pause();
    }
}

} // namespace detail

void arm(std::int64_t kill_at, std::string const& trace_path)
{
    std::lock_guard lock(detail::mutex);
    detail::kill_at = kill_at;
    if (!trace_path.empty())
        detail::trace = std::fopen(trace_path.c_str(), "a");
    detail::armed.store(true);
}

} // namespace kolvex::crash
