#pragma once
// The settings stores of the pages: small JSON key-value files by plain name ("user-data.bin"), one
// in-memory store per name shared by every page, so that two pages writing one file never lose
// each other's keys.
//
// Files live in the data folder ($XDG_DATA_HOME/com.velmora.app, made 0700), one JSON object per
// file, mode 0600, written atomically (a temporary file in the same folder, fsync, rename). A
// change is saved 100 ms after it was made (later changes ride along with that save); flush_all()
// writes everything still unsaved at once, which every exit path calls.
//
// Stores named in `secret_names` ("auth-session.bin": the account session with its refresh token)
// live in the secret store instead, as one secret holding the store's JSON text, and never touch
// the disk. Without a secret service they fail with its error; there is no fallback to a file.
//
// A file that is not a JSON object is kept aside (renamed "<name>.corrupt-<ms>") and the store
// starts empty; the call that found it answers the error, so the damage is reported and nothing is
// overwritten silently.
//
// Thread-safe.

#include "common/json.hpp"
#include "common/result.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace kolvex::jira {
class SecretStore;
}

namespace kolvex::addons {

// The store name rule: a plain file name (not empty, no "/", no "\", no "..", no leading ".", no
// control characters, at most 255 bytes). The error is the text the pages get.
Result<void, std::string> check_store_name(std::string_view name);

class SettingsStores {
public:
    struct Options {
        std::filesystem::path dir {};
        // Needed only for the stores named in secret_names.
        std::shared_ptr<jira::SecretStore> secrets {};
        std::set<std::string, std::less<>> secret_names { "auth-session.bin" };
        std::chrono::milliseconds save_delay { 100 };
    };

    explicit SettingsStores(Options);
    // Flushes, then stops the saver.
    ~SettingsStores();
    SettingsStores(SettingsStores const&) = delete;
    SettingsStores& operator=(SettingsStores const&) = delete;

    // Each opens the store first when this is its first use (reading the file or the secret).
    Result<void, std::string> load(std::string_view name);
    // The value, or null when the key is absent.
    Result<Json, std::string> get(std::string_view name, std::string_view key);
    Result<void, std::string> set(std::string_view name, std::string_view key, Json value);
    // Whether the key existed.
    Result<bool, std::string> remove(std::string_view name, std::string_view key);
    // Every key and value, in insertion order: [[key, value], ...].
    Result<Json, std::string> entries(std::string_view name);
    // Writes the store now when it has unsaved changes.
    Result<void, std::string> save(std::string_view name);

    // Writes every store with unsaved changes now; answers the failures, one line each (empty when
    // all went well). Every exit path calls it.
    std::string flush_all();

    // Changes made from now on are saved after this delay (tests make it long, to see the flushes).
    void set_save_delay(std::chrono::milliseconds delay);

    // Where a file store is kept.
    std::filesystem::path file_of(std::string_view name) const { return m_options.dir / std::string(name); }

    // The secret-store key of a store kept there.
    static std::string secret_key(std::string_view name) { return "settings-store:" + std::string(name); }

private:
    struct Store {
        Json values = Json::object();
        std::uint64_t version = 0; // raised by every change
        std::uint64_t saved = 0; // the version last written
        bool save_scheduled = false;
    };

    Result<Store*, std::string> open(std::string_view name);
    // Opens the store under the lock and runs `use` on it; the opening's error otherwise.
    template<typename T, typename Use>
    Result<T, std::string> with_store(std::string_view name, Use const& use);
    Result<Json, std::string> read_backing(std::string const& name);
    Result<void, std::string> write_backing(std::string const& name, std::string const& text);
    Result<void, std::string> write_now(std::string const& name);
    void changed(std::string const& name, Store& store);
    void run_saver();

    Options m_options;
    std::mutex m_mutex;
    std::mutex m_write_mutex; // one write at a time, in change order
    std::condition_variable m_wake;
    std::map<std::string, Store, std::less<>> m_stores;
    std::multimap<std::chrono::steady_clock::time_point, std::string> m_due;
    bool m_stopping = false;
    std::thread m_saver;
};

}
