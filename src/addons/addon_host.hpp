#pragma once
// The add-on commands the pages call ("plugin:<add-on>|<command>"), without any GUI: the settings
// store (load, get, set, delete, save, entries), deep links (get_current), self-update (check,
// download, install, download_and_install) and process control (exit, restart). The shell (and the
// test host) hand calls here and pass the answers back.
//
// Store and deep-link commands answer at once. Update commands run on the host's own worker
// thread, one at a time; progress goes over the channel the page passed as "onEvent". Process
// commands call the program's hooks: exit goes through the exit request, restart through the
// program's orderly end followed by a fresh start.

#include "addons/deep_links.hpp"
#include "addons/settings_store.hpp"
#include "addons/updater.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

namespace kolvex::addons {

using AddonAnswer = Result<Json, std::string>;
using AddonReply = std::function<void(AddonAnswer)>;
// Opens the progress channel a page passed as "__CHANNEL__:<id>"; the sender answers false once the
// page is gone.
using ChannelOpener = std::function<std::function<bool(Json const&)>(std::uint64_t id)>;

struct ProcessHooks {
    // Asks the program to exit with this code (the exit request: a running timer is saved first).
    std::function<void(int)> exit {};
    // Asks the program to end in order and start again.
    std::function<void()> restart {};
};

class AddonHost {
public:
    // `updater` may be null (a build or host without updates: its commands answer an error).
    AddonHost(SettingsStores& stores, DeepLinks& links, Updater* updater, ProcessHooks hooks);
    // Cancels a running update and waits for the worker.
    ~AddonHost();
    AddonHost(AddonHost const&) = delete;
    AddonHost& operator=(AddonHost const&) = delete;

    // Serves one call; false when the add-on or command is not one of these (the caller then
    // refuses it). `reply` is called exactly once when true is returned, perhaps later and from
    // the worker thread.
    bool handle(std::string_view addon, std::string_view command, Json const& args, AddonReply reply, ChannelOpener const& channel);

private:
    void serve_store(std::string_view command, Json const& args, AddonReply const& reply);
    void run_worker();

    SettingsStores& m_stores;
    DeepLinks& m_links;
    Updater* m_updater;
    ProcessHooks m_hooks;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_worker;
};

}
