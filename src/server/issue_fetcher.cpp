/*
 * Filters requested keys into a queue and drains it with a bounded number of coroutines, each
 * ending once it finds the queue empty. A key is claimed when queued, fetched on the blocking
 * pool, and released only after the fetch returns, so a failure is on record before the key can be
 * claimed again. One mutex guards the queue, claims, failures and worker count, and it is released
 * before spawning, awaiting or calling Jira.
 */
#include "server/issue_fetcher.hpp"

#include "cache/issues.hpp"
#include "commands/jira_client.hpp"
#include "jira/records.hpp"
#include "server/tickets.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kolvex::server {

namespace {

std::string upper(std::string_view key)
{
    std::string out(key);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

}

std::shared_ptr<IssueFetcher> IssueFetcher::create(AppContext& app, Limits limits)
{
    return std::shared_ptr<IssueFetcher>(new IssueFetcher(app, limits));
}

void IssueFetcher::request(std::vector<std::string> const& keys)
{
    auto const now = m_app.clock.now_ms();
    {
        std::lock_guard lock(m_mutex);
        // Expired failures are dropped on each request, which also keeps the map from growing.
        // With a pause of 60000, a failure at 100000 blocks its key through 159999.
        std::erase_if(m_failed_at, [&](auto const& entry) { return now - entry.second >= m_limits.failure_pause_ms; });
        for (auto const& key : keys) {
            if (!is_issue_key(key) || m_waiting.size() >= m_limits.max_waiting)
                continue;
            auto folded = upper(key);
            // The insert is the claim. The failure test must come first, since a claim on a key
            // that is never queued would not be released.
            if (m_failed_at.contains(folded) || !m_claimed.insert(folded).second)
                continue;
            m_waiting.push_back(key);
        }
    }
    start_workers();
}

void IssueFetcher::start_workers()
{
    std::size_t to_start = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_running < m_limits.max_parallel)
            to_start = std::min(m_limits.max_parallel - m_running, m_waiting.size());
        // Slots are reserved under the lock before any worker starts, so two simultaneous requests
        // cannot both take the same free slot.
        m_running += to_start;
    }
    for (std::size_t i = 0; i < to_start; ++i) {
        if (!m_app.runtime.spawn(work())) {
            std::lock_guard lock(m_mutex);
            --m_running;
        }
    }
}

asio::awaitable<void> IssueFetcher::work()
{
    auto keep_alive = shared_from_this();
    for (;;) {
        std::string key;
        {
            std::lock_guard lock(m_mutex);
            if (m_waiting.empty()) {
                // Decremented under the lock that saw the queue empty, so a key queued afterwards
                // finds the slot free and gets a worker.
                --m_running;
                co_return;
            }
            key = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        co_await offload(m_app.runtime, [this, &key] { fetch(key); });
        std::lock_guard lock(m_mutex);
        m_claimed.erase(upper(key));
    }
}

void IssueFetcher::fetch(std::string const& key)
{
    // Without a connection there is nothing to ask.
    auto client = commands::get_jira_client(m_app);
    // Not recorded as a failure, so the key can be requested again without a pause.
    if (client.is_error())
        return;
    auto issue = client->get_issue(key);
    if (issue.is_error()) {
        std::fprintf(stderr, "background fetch for %s failed: %s\n", key.c_str(), issue.error().text().c_str());
        auto const now = m_app.clock.now_ms();
        std::lock_guard lock(m_mutex);
        m_failed_at[upper(key)] = now;
        return;
    }
    if (m_app.db)
        (void)cache::upsert_issue(*m_app.db, issue_row_from_jira(*issue));
}

} // namespace kolvex::server
