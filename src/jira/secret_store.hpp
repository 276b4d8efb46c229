#pragma once
// Where secrets live: the Jira API token (and later the account session), never in a plain file.
// The product uses the desktop's Secret Service (libsecret; gnome-keyring or KWallet provide it).
// There is no plaintext fallback: without a secret service, storing fails with a clear message.
// Unit tests and the test host use the in-memory store.

#include "common/result.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex::jira {

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The secret stored under `key`; nothing when there is none. Fails when the store cannot be
    // asked (no secret service, locked and not unlockable...).
    virtual Result<std::optional<std::string>, std::string> lookup(std::string_view key) = 0;
    // Stores `secret` under `key`, replacing an earlier one. `label` is what a keyring manager shows.
    virtual Result<void, std::string> store(std::string_view key, std::string_view label, std::string_view secret) = 0;
    // Removes the secret under `key`; an absent one is no failure.
    virtual Result<void, std::string> clear(std::string_view key) = 0;
};

// The desktop's Secret Service through libsecret. Items carry the attributes
// service = "com.velmora.app" and account = key.
std::unique_ptr<SecretStore> make_libsecret_store();

// Secrets in memory, for tests and the test host. Thread-safe. `set_unavailable` makes every call
// fail as a missing secret service would.
class MemorySecretStore final : public SecretStore {
public:
    Result<std::optional<std::string>, std::string> lookup(std::string_view key) override;
    Result<void, std::string> store(std::string_view key, std::string_view label, std::string_view secret) override;
    Result<void, std::string> clear(std::string_view key) override;

    void set_unavailable(bool unavailable);
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_secrets;
    bool m_unavailable { false };
};

} // namespace kolvex::jira
