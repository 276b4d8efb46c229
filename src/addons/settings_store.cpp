/*
 * Keeps named JSON objects in memory, loads them on first use and writes them back to a private
 * file or, for names listed as secret, to the secret store. Calls reach a store through
 * with_store, which holds m_mutex while the values are read or changed. A change raises the
 * store's version and schedules a delayed write for the saver thread. Writes from the saver, save
 * and flush_all meet in write_now, which takes m_write_mutex before m_mutex; that order must be
 * kept to avoid a deadlock.
 */
#include "addons/settings_store.hpp"

#include "addons/files.hpp"
#include "jira/secret_store.hpp"
#include "timer/clock.hpp"

#include <spdlog/spdlog.h>

#include <cstdlib>

namespace kolvex::addons {

namespace {

std::string dump(Json const& values)
{
    // Invalid UTF-8 in a string is replaced; with the default handler dump would throw.
    return values.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}

Result<void, std::string> check_store_name(std::string_view name)
{
    // ".." is refused anywhere in the name, so "a..b" fails too. The name becomes part of a file
    // path, so these rules keep it within the store folder.
    bool plain = !name.empty() && name.size() <= 255 && !name.starts_with('.') && name.find("..") == std::string_view::npos;
    for (char c : name) {
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            plain = false;
    }
    if (!plain)
        return make_error("invalid store path `" + std::string(name)
            + "`: a store is a plain file name (no \"/\", no \"..\", no leading \".\")");
    return {};
}

SettingsStores::SettingsStores(Options options)
    : m_options(std::move(options))
{
    m_saver = std::thread([this] { run_saver(); });
}

// Flushing comes before the stop flag because the saver leaves its loop without writing what is
// still due. The thread must be joined before the members it uses go away.
SettingsStores::~SettingsStores()
{
    (void)flush_all();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_saver.join();
}

Result<Json, std::string> SettingsStores::read_backing(std::string const& name)
{
    if (m_options.secret_names.contains(name)) {
        if (!m_options.secrets)
            return make_error(std::string("secret store unavailable: none configured"));
        auto secret = m_options.secrets->lookup(secret_key(name));
        if (secret.is_error())
            return make_error("secret store unavailable: " + secret.error());
        // Null means nothing is stored yet; otherwise the answer is a JSON string holding the raw
        // text, which `open` parses.
        return secret.value() ? Json(*secret.value()) : Json();
    }
    auto text = read_file(file_of(name));
    if (text.is_error())
        return make_error("cannot read the store " + name + ": " + text.error());
    return text.value() ? Json(*text.value()) : Json();
}

Result<void, std::string> SettingsStores::write_backing(std::string const& name, std::string const& text)
{
    if (m_options.secret_names.contains(name)) {
        if (!m_options.secrets)
            return make_error(std::string("secret store unavailable: none configured"));
        auto stored = m_options.secrets->store(secret_key(name), "Kolvex settings store " + name, text);
        if (stored.is_error())
            return make_error("secret store unavailable: " + stored.error());
        return {};
    }
    if (auto made = make_private_dir(m_options.dir); made.is_error())
        return make_error("cannot save the store " + name + ": " + made.error());
    if (auto written = write_file_atomically(file_of(name), text); written.is_error())
        return make_error("cannot save the store " + name + ": " + written.error());
    return {};
}

// The caller must hold m_mutex and may use the returned pointer only while holding it. The backing
// is read under the lock, so two first calls cannot load the same store twice.
Result<SettingsStores::Store*, std::string> SettingsStores::open(std::string_view name)
{
    if (auto checked = check_store_name(name); checked.is_error())
        return make_error(checked.error());
    if (auto found = m_stores.find(name); found != m_stores.end())
        return &found->second;
    std::string key(name);
    auto stored = read_backing(key);
    // A failed read puts nothing in the map, so the next call tries again instead of working on an
    // empty store that could overwrite the real one.
    if (stored.is_error())
        return make_error(stored.error());
    Store& store = m_stores[key];
    if (stored.value().is_null())
        return &store;
    std::string text = stored.value().get<std::string>();
    // Parsing without exceptions: broken text gives a discarded value, handled below together with
    // valid JSON that is not an object.
    Json values = Json::parse(text, nullptr, false);
    if (!values.is_discarded() && values.is_object()) {
        store.values = std::move(values);
        return &store;
    }
    // Damaged: keep it aside under a name of its own and start empty, saying so.
    std::string aside = key + ".corrupt-" + std::to_string(timer::now_unix_ms());
    std::string where;
    if (m_options.secret_names.contains(key)) {
        auto kept = m_options.secrets->store(secret_key(aside), "Kolvex settings store " + aside, text);
        where = kept.has_value() ? "kept aside in the secret store as " + aside : "could not be kept aside: " + kept.error();
    } else {
        std::error_code ec;
        std::filesystem::rename(file_of(key), file_of(aside), ec);
        where = ec ? "could not be kept aside: " + ec.message() : "kept aside as " + aside;
    }
    std::string message = "the store " + key + " was damaged (not a JSON object) and starts empty; the old content " + where;
    spdlog::error("settings store: {}", message);
    // The empty store is already in the map, so the damage is reported once and later calls work
    // with the empty store.
    return make_error(message);
}

void SettingsStores::set_save_delay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_options.save_delay = delay;
}

void SettingsStores::changed(std::string const& name, Store& store)
{
    ++store.version;
    // A write already scheduled will pick up this change too, and its time is not pushed back.
    // With a delay of 100 ms, changes at 0, 30 and 90 ms lead to one write at about 100 ms holding
    // all three.
    if (store.save_scheduled)
        return;
    store.save_scheduled = true;
    m_due.emplace(std::chrono::steady_clock::now() + m_options.save_delay, name);
    m_wake.notify_all();
}

template<typename T, typename Use>
Result<T, std::string> SettingsStores::with_store(std::string_view name, Use const& use)
{
    std::lock_guard lock(m_mutex);
    auto store = open(name);
    if (store.is_error())
        return make_error(store.error());
    // `use` runs under m_mutex, which is why it may call `changed` but must not call a public
    // method that locks again.
    return use(*store.value());
}

Result<void, std::string> SettingsStores::load(std::string_view name)
{
    auto opened = with_store<bool>(name, [](Store&) { return true; });
    if (opened.is_error())
        return make_error(opened.error());
    return {};
}

Result<Json, std::string> SettingsStores::get(std::string_view name, std::string_view key)
{
    return with_store<Json>(name, [&](Store& store) {
        auto found = store.values.find(key);
        // A missing key and a key set to null give the same answer.
        return found == store.values.end() ? Json() : *found;
    });
}

Result<void, std::string> SettingsStores::set(std::string_view name, std::string_view key, Json value)
{
    auto done = with_store<bool>(name, [&](Store& store) {
        store.values[std::string(key)] = std::move(value);
        changed(std::string(name), store);
        return true;
    });
    if (done.is_error())
        return make_error(done.error());
    return {};
}

Result<bool, std::string> SettingsStores::remove(std::string_view name, std::string_view key)
{
    return with_store<bool>(name, [&](Store& store) {
        bool existed = store.values.erase(std::string(key)) > 0;
        // Removing a key that is not there leaves the version alone and causes no write.
        if (existed)
            changed(std::string(name), store);
        return existed;
    });
}

Result<Json, std::string> SettingsStores::entries(std::string_view name)
{
    return with_store<Json>(name, [](Store& store) {
        Json pairs = Json::array();
        for (auto const& [key, value] : store.values.items())
            pairs.push_back(Json::array({ key, value }));
        return pairs;
    });
}

Result<void, std::string> SettingsStores::save(std::string_view name)
{
    // Loading first checks the name and brings the store into memory; write_now alone would pass
    // over an unknown name as having nothing to write.
    if (auto opened = load(name); opened.is_error())
        return opened;
    return write_now(std::string(name));
}

Result<void, std::string> SettingsStores::write_now(std::string const& name)
{
    // Held across the snapshot and the write, so an older text cannot land after a newer one.
    // m_mutex is released in between, so reads and changes need not wait for the disk.
    std::lock_guard writing(m_write_mutex);
    std::string text;
    std::uint64_t version = 0;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_stores.find(name);
        if (found == m_stores.end() || found->second.saved == found->second.version)
            return {};
        text = dump(found->second.values);
        version = found->second.version;
    }
    auto written = write_backing(name, text);
    // `saved` stays behind after a failure, so the store still counts as unsaved and a later
    // change, save or flush tries again.
    if (written.is_error()) {
        spdlog::error("settings store: {}", written.error());
        return written;
    }
    std::lock_guard lock(m_mutex);
    auto& store = m_stores[name];
    // Records the version that was written, not the current one. If version 5 was copied and a
    // change made it 6 during the write, saved becomes 5 and the store still needs writing.
    store.saved = std::max(store.saved, version);
    return {};
}

std::string SettingsStores::flush_all()
{
    // The names are collected first because write_now locks m_mutex itself. One failed store does
    // not keep the others from being written.
    std::vector<std::string> names;
    {
        std::lock_guard lock(m_mutex);
        for (auto const& [name, store] : m_stores) {
            if (store.saved != store.version)
                names.push_back(name);
        }
    }
    std::string failures;
    for (auto const& name : names) {
        if (auto written = write_now(name); written.is_error())
            failures += written.error() + "\n";
    }
    return failures;
}

void SettingsStores::run_saver()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_due.empty()) {
            // Waits have no condition of their own: after any wake-up the loop tests the stop
            // flag, the queue and the time again.
            m_wake.wait(lock);
            continue;
        }
        auto next = m_due.begin()->first;
        if (std::chrono::steady_clock::now() < next) {
            m_wake.wait_until(lock, next);
            continue;
        }
        std::string name = m_due.begin()->second;
        m_due.erase(m_due.begin());
        // Cleared before the write, so a change arriving while it runs schedules another write
        // instead of being taken as covered by this one.
        if (auto found = m_stores.find(name); found != m_stores.end())
            found->second.save_scheduled = false;
        // write_now takes m_mutex itself, so keeping it here would lock the thread against itself.
        lock.unlock();
        (void)write_now(name);
        lock.lock();
    }
}

}
