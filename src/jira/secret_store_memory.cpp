#include "jira/secret_store.hpp"

namespace kolvex::jira {

namespace {
constexpr char const* UNAVAILABLE = "no secret service is available";
}

Result<std::optional<std::string>, std::string> MemorySecretStore::lookup(std::string_view key)
{
    std::lock_guard lock(m_mutex);
    if (m_unavailable)
        return make_error(std::string(UNAVAILABLE));
    auto found = m_secrets.find(key);
    if (found == m_secrets.end())
        return std::optional<std::string>();
    return std::optional<std::string>(found->second);
}

Result<void, std::string> MemorySecretStore::store(std::string_view key, std::string_view, std::string_view secret)
{
    std::lock_guard lock(m_mutex);
    if (m_unavailable)
        return make_error(std::string(UNAVAILABLE));
    m_secrets.insert_or_assign(std::string(key), std::string(secret));
    return {};
}

Result<void, std::string> MemorySecretStore::clear(std::string_view key)
{
    std::lock_guard lock(m_mutex);
    if (m_unavailable)
        return make_error(std::string(UNAVAILABLE));
    if (auto found = m_secrets.find(key); found != m_secrets.end())
        m_secrets.erase(found);
    return {};
}

void MemorySecretStore::set_unavailable(bool unavailable)
{
    std::lock_guard lock(m_mutex);
    m_unavailable = unavailable;
}

std::size_t MemorySecretStore::size() const
{
    std::lock_guard lock(m_mutex);
    return m_secrets.size();
}

} // namespace kolvex::jira
