#pragma once
// The background fetch of issues the extension reports but the store lacks. Each fetched issue is
// stored; the ticket then enters the visible list with the next report that names it.
//
// The reports come from outside, so the fan-out toward the user's Jira site is bounded: a key is
// fetched only when it matches the Jira key pattern; at most one fetch per key is queued or under
// way (keys compared in any letter case); a key whose fetch failed is not fetched again for a
// minute; at most `max_parallel` fetches run at once, and at most `max_waiting` keys wait (more
// are dropped: a later report names them again). Without Jira settings nothing is fetched.

#include "state/app_context.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kolvex::server {

class IssueFetcher : public std::enable_shared_from_this<IssueFetcher> {
public:
    struct Limits {
        std::size_t max_parallel { 4 };
        std::size_t max_waiting { 100 };
        std::int64_t failure_pause_ms { 60'000 };
    };

    // `app` must outlive every fetch (the runtime's shutdown ends them first).
    static std::shared_ptr<IssueFetcher> create(AppContext& app, Limits limits);

    // Queues the keys that may be fetched now; returns at once. Keys failing the pattern are
    // ignored.
    void request(std::vector<std::string> const& keys);

private:
    IssueFetcher(AppContext& app, Limits limits)
        : m_app(app)
        , m_limits(limits)
    {
    }
    // Starts workers while keys wait and fewer than max_parallel run. Takes m_mutex.
    void start_workers();
    asio::awaitable<void> work();
    void fetch(std::string const& key);

    AppContext& m_app;
    Limits m_limits;
    std::mutex m_mutex;
    std::deque<std::string> m_waiting;
    std::set<std::string> m_claimed; // upper-cased keys waiting or under way
    std::map<std::string, std::int64_t> m_failed_at; // upper-cased key -> ms of the failure
    std::size_t m_running { 0 };
};

} // namespace kolvex::server
