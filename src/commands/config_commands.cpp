// Connection set-up, the current user, the pending sign-in result and the set-up/normal mode.
//
// Neither the API token nor a sign-in payload is ever written to a log or an error text.

#include "commands/config_commands.hpp"

#include "cache/queue.hpp"
#include "cache/settings.hpp"
#include "commands/command_table.hpp"
#include "commands/jira_client.hpp"
#include "commands/refresh_cache.hpp"
#include "commands/timer_commands.hpp"
#include "jira/client.hpp"
#include "jira/config.hpp"
#include "jira/records.hpp"
#include "jira/url.hpp"
#include "runtime/runtime.hpp"
#include "state/events.hpp"
#include "sync/connectivity.hpp"
#include "sync/flush.hpp"
#include "sync/jira_access.hpp"

#include <chrono>
#include <cstdio>

namespace kolvex::commands {

namespace {

// A setting that cannot be read counts as one that is not there, so the cached user falls back on
// defaults instead of failing.
std::optional<std::string> read_setting(cache::Db& db, std::string_view key)
{
    auto value = cache::get_setting(db, key);
    if (value.is_error())
        return std::nullopt;
    return value.release_value();
}

std::string config_error(std::string message) { return jira::JiraError::config(std::move(message)).text(); }

// The pointer is borrowed: app.secrets keeps the store, so it suits a sync handler. Work handed to
// offload copies the shared handle instead.
Result<jira::SecretStore*, std::string> secret_store(AppContext& app)
{
    if (!app.secrets)
        return make_error(config_error("no secret store is available"));
    return app.secrets.get();
}

// Rate and currency are left out when unset, not sent as null. The object carries the API token,
// so it must stay out of logs.
Json config_dto(jira::JiraConfig const& config)
{
    Json dto = Json::object();
    dto["baseUrl"] = config.jira_base_url;
    dto["email"] = config.email;
    dto["apiToken"] = config.api_token;
    if (config.hourly_rate)
        dto["hourlyRate"] = *config.hourly_rate;
    if (config.currency)
        dto["currency"] = *config.currency;
    return dto;
}

// A coroutine cannot use a plain return, so each failure is handed on with co_return by hand, in
// the order of the arguments.
asio::awaitable<CmdResult> test_connection(AppContext& app, Args args)
{
    auto base_url = args.req<std::string>("baseUrl");
    if (base_url.is_error())
        co_return make_error(base_url.release_error());
    auto email = args.req<std::string>("email");
    if (email.is_error())
        co_return make_error(email.release_error());
    auto api_token = args.req<std::string>("apiToken");
    if (api_token.is_error())
        co_return make_error(api_token.release_error());

    // The address is judged before a client exists, so the token is not sent to an address the
    // check refuses.
    auto allowed = check_jira_base_url(base_url.value());
    if (allowed.is_error())
        co_return make_error(allowed.release_error());
    // A connection that is not stored: nothing is written, and the online state is left alone.
    auto client = jira::JiraClient(base_url.value(), email.value(), api_token.value(), sync::client_options(app));
    // The closure holds its own copy of the client and does not depend on this frame.
    auto ask = [client] { return client.get_myself(); };
    auto user = co_await offload(app.runtime, std::move(ask));
    if (user.is_error())
        co_return make_error(user.error().text());
    co_return Json(user.value().display_name);
}

// All arguments are decoded and the address and store checked before anything is written. The tray
// and the event follow only a successful save, so a failure leaves the pages with the state they
// had.
CmdResult save_config(AppContext& app, Args& args)
{
    auto base_url = TRY(args.req<std::string>("baseUrl"));
    auto email = TRY(args.req<std::string>("email"));
    auto api_token = TRY(args.req<std::string>("apiToken"));
    auto hourly_rate = TRY(args.opt<double>("hourlyRate"));
    auto currency = TRY(args.opt<std::string>("currency"));

    TRY(check_jira_base_url(base_url));
    auto* secrets = TRY(secret_store(app));
    auto saved = jira::JiraConfig::save(*secrets, base_url, email, api_token, hourly_rate,
        currency ? std::optional<std::string_view>(*currency) : std::nullopt);
    if (saved.is_error())
        return make_error(saved.error().text());
    set_tray_available(app, true);
    app.events.emit(events::config_changed, nullptr);
    return Json(nullptr);
}

asio::awaitable<CmdResult> get_config(AppContext& app, Args)
{
    // Whatever keeps the settings from loading (none stored, unreadable) reads as no settings.
    auto load = [secrets = app.secrets]() -> std::optional<jira::JiraConfig> {
        if (!secrets)
            return std::nullopt;
        auto config = jira::JiraConfig::load(*secrets);
        if (config.is_error())
            return std::nullopt;
        return config.release_value();
    };
    auto config = co_await offload(app.runtime, std::move(load));
    // With no loaded settings the page still gets an object, made from a default-built
    // configuration, and not an error. has_config is the command that tells whether a connection
    // is stored.
    co_return config_dto(config.value_or(jira::JiraConfig {}));
}

// Holds the process-wide flush flag: no flush starts while the connection is being torn down.
class FlushClaim {
public:
    // Construction does not take the flag; only acquire does, because waiting needs a coroutine.
    explicit FlushClaim(AppContext& app)
        : m_app(app)
    {
    }
    // A copy would release a second time and could clear the flag after another flush had taken
    // it.
    FlushClaim(FlushClaim const&) = delete;
    FlushClaim& operator=(FlushClaim const&) = delete;
    // Covers each early co_return of forget_config, so a failure there does not block flushing for
    // good.
    ~FlushClaim() { release(); }

    // Waits for a running flush to end, then takes the flag.
    asio::awaitable<void> acquire()
    {
        // exchange returns the previous value. True means a flush holds the flag, and writing true
        // over it changes nothing; false means this call has just taken it. Test and take are one
        // atomic step, so two claimants cannot both succeed.
        while (m_app.flushing.exchange(true))
            co_await sleep_for(std::chrono::milliseconds(10));
        m_held = true;
    }

    void release()
    {
        // Clears the flag only when this claim holds it, and only once. After the explicit release
        // in forget_config the destructor does nothing, even if a new flush has taken the flag
        // meanwhile.
        if (std::exchange(m_held, false))
            m_app.flushing.store(false);
    }

private:
    AppContext& m_app;
    bool m_held { false };
};

// Needs app.db to be set. Failed writes count as unsent along with pending ones: 2 pending and 1
// failed give 3. A summary that cannot be read counts as 0.
std::int64_t unsent_writes(AppContext& app)
{
    auto summary = cache::pending_summary(*app.db);
    return summary.has_value() ? summary.value().pending + summary.value().failed : 0;
}

// Forgetting the connection empties the local cache, the write queue included. Writes already
// queued (the running timer's just now among them) get one flush first while Jira is reachable;
// no flush runs from then until the cache is clear, so none is half sent when its row goes. What
// could not be sent is counted on standard error.
asio::awaitable<CmdResult> forget_config(AppContext& app, Args)
{
    (void)stop_timer_inner(app);
    set_tray_available(app, false);

    auto* secrets_or_null = app.secrets.get();
    if (!secrets_or_null)
        co_return make_error(config_error("no secret store is available"));
    FlushClaim claim(app);
    // From here to the release the flag is held. The flush below runs under this claim, so it must
    // not wait for the flag itself.
    co_await claim.acquire();
    if (app.db && sync::is_online(app))
        co_await sync::flush_loop(app);

    // The stored connection goes before the cache does: if it cannot be removed, the command ends
    // with the cache and its queue not yet cleared.
    auto remove = [secrets = app.secrets] { return jira::JiraConfig::remove(*secrets); };
    auto removed = co_await offload(app.runtime, std::move(remove));
    if (removed.is_error())
        co_return make_error(removed.error().text());

    std::int64_t dropped = 0;
    if (app.db) {
        // Counted before the clearing, which empties the queue and would leave nothing to count.
        dropped = unsent_writes(app);
        auto cleared = cache::clear_jira_cache(*app.db);
        if (cleared.is_error())
            co_return make_error(cleared.error().text());
        (void)cache::set_setting(*app.db, "last_cached_count", "0");
    }
    reset_sync_status(app.sync_status);
    // Released by hand so that flushing is possible again before the pages hear of the change, not
    // only when the coroutine ends.
    claim.release();

    if (dropped > 0)
        std::fprintf(stderr, "[config] forget_config: %lld unsent worklog write(s) dropped with the cache\n",
            static_cast<long long>(dropped));
    sync::emit_pending_count(app);
    app.events.emit(events::config_changed, nullptr);
    co_return Json(nullptr);
}

// The picture at an avatar address, 128 pixels where the address allows, else as given; none when
// neither can be fetched.
std::optional<std::string> fetch_avatar(jira::JiraClient const& client, jira::JiraUser const& user)
{
    // Only the "48x48" entry is looked at; a user without it has no picture, whatever other sizes
    // are listed.
    auto url = user.avatar_urls.find("48x48");
    if (url == user.avatar_urls.end())
        return std::nullopt;
    if (auto larger = client.fetch_avatar_base64(larger_avatar_url(url->second)))
        return larger;
    return client.fetch_avatar_base64(url->second);
}

// Sets the account id in the shared state just as a live answer does, so code that reads it works
// the same while offline.
CmdResult reply_with_cached(AppContext& app, CurrentUser const& user)
{
    app.account_id.set(user.account_id);
    return to_json(user);
}

// Prefers a live answer and falls back on the stored user only when Jira cannot be reached. The
// lambdas below capture by reference, which holds because client and myself live in this frame
// until each awaited call has returned.
asio::awaitable<CmdResult> get_current_user(AppContext& app, Args)
{
    auto load = [&app] { return get_jira_client(app); };
    auto client = co_await offload(app.runtime, std::move(load));
    if (client.is_error())
        co_return make_error(client.release_error());

    // While offline the stored user is returned without a request. If none is stored, the request
    // is tried anyway.
    if (app.db && !sync::is_online(app)) {
        if (auto cached = cached_current_user(*app.db))
            co_return reply_with_cached(app, *cached);
    }

    auto ask = [&client] { return client.value().get_myself(); };
    auto myself = co_await offload(app.runtime, std::move(ask));
    if (myself.is_error()) {
        auto const& error = myself.error();
        // An API error means Jira did answer, so it marks the application online; a network
        // failure marks it offline. Other errors leave the state as it is.
        bool network = jira::is_network_failure(error);
        if (network)
            sync::set_online(app, false);
        else if (error.is_api())
            sync::set_online(app, true);
        // The stored user stands in for a network failure only. A refusal by Jira must reach the
        // page as an error and not be hidden behind old data.
        if (network && app.db) {
            if (auto cached = cached_current_user(*app.db))
                co_return reply_with_cached(app, *cached);
        }
        co_return make_error(error.text());
    }

    auto const& user = myself.value();
    sync::set_online(app, true);
    app.account_id.set(user.account_id);
    // Id and name are stored before the picture is fetched, so they are kept even when that fails.
    if (app.db) {
        (void)cache::set_setting(*app.db, "account_id", user.account_id);
        (void)cache::set_setting(*app.db, "user_display_name", user.display_name);
    }
    auto fetch = [&client, &user] { return fetch_avatar(client.value(), user); };
    auto avatar = co_await offload(app.runtime, std::move(fetch));
    // Only a fetched picture is written. After a failed fetch this reply has none, but the earlier
    // one stays stored for cached_current_user.
    if (avatar && app.db)
        (void)cache::set_setting(*app.db, "user_avatar", *avatar);
    co_return to_json(CurrentUser { user.account_id, user.display_name, avatar });
}

// False without a secret store; the store is then not consulted.
CmdResult has_config(AppContext& app, Args&)
{
    return Json(app.secrets && jira::JiraConfig::exists(*app.secrets));
}

asio::awaitable<CmdResult> get_pending_oauth(AppContext& app, Args)
{
    // Reads and empties the slot under one lock, so a payload is handed out once and a second call
    // gets null.
    auto taken = app.pending_sign_in.with([](PendingSignIn& slot) { return std::exchange(slot, std::nullopt); });
    if (!taken)
        co_return Json(nullptr);
    std::fputs("[sso] get_pending_oauth returned a payload and cleared the slot\n", stderr);
    co_return std::move(*taken);
}

// Centres the main window a moment after the set-up view replaced the main view, once the window
// manager has applied the new size.
asio::awaitable<void> centre_main_later(AppContext& app)
{
    co_await sleep_for(std::chrono::milliseconds(50));
    // The window is looked up again on the main thread, because it may have gone during the wait.
    app.shell.post_to_main([&shell = app.shell] {
        if (auto* main = shell.window(main_window_label))
            (void)main->center();
    });
}

CmdResult enter_setup(AppContext& app, Args&)
{
    set_tray_available(app, false);
    // Spawned and not awaited: a sync handler cannot suspend, so the page gets its reply before
    // the window is centred.
    if (app.shell.window(main_window_label))
        (void)app.runtime.spawn(centre_main_later(app));
    return Json(nullptr);
}

CmdResult enter_main_app(AppContext& app, Args&)
{
    // The tray comes back only when a connection is stored; otherwise leaving set-up keeps it off.
    set_tray_available(app, app.secrets && jira::JiraConfig::exists(*app.secrets));
    return Json(nullptr);
}

CmdResult set_tray_available_command(AppContext& app, Args& args)
{
    auto available = TRY(args.req<bool>("available"));
    set_tray_available(app, available);
    return Json(nullptr);
}

} // namespace

Json to_json(CurrentUser const& user)
{
    Json dto = Json::object();
    dto["accountId"] = user.account_id;
    dto["displayName"] = user.display_name;
    // The key is present even without a picture, as null, unlike the optional fields of
    // config_dto.
    dto["avatarDataUrl"] = user.avatar_data_url ? Json(*user.avatar_data_url) : Json(nullptr);
    return dto;
}

// The account id decides whether a user is stored at all. A missing name becomes an empty text and
// a missing picture stays none.
std::optional<CurrentUser> cached_current_user(cache::Db& db)
{
    auto account_id = read_setting(db, "account_id");
    if (!account_id)
        return std::nullopt;
    return CurrentUser { *account_id, read_setting(db, "user_display_name").value_or(""), read_setting(db, "user_avatar") };
}

// Visibility is changed only when a tray exists, but the menu rebuild or the hiding of the popover
// happens either way. The rebuild is posted to the main thread, so it may still be outstanding
// when this returns.
void set_tray_available(AppContext& app, bool available)
{
    auto& shell = app.shell;
    if (shell.tray_exists())
        shell.set_tray_visible(available);
    if (available)
        shell.post_to_main([&shell] { shell.rebuild_tray_menu(); });
    else
        shell.hide_tray_popover();
}

// Shared by test_connection and save_config, so an address that can be tested can also be saved.
// The origin must parse before its scheme can be judged; user information is looked for in the
// full text.
Result<void, std::string> check_jira_base_url(std::string_view base_url)
{
    auto origin = jira::parse_origin(base_url);
    if (!origin)
        return make_error(config_error("the Jira address must be a complete https:// address"));
    if (!jira::is_allowed_jira_origin(*origin))
        return make_error(config_error("the Jira address must use https:// (plain http:// only for this computer)"));
    if (jira::has_user_info(base_url))
        return make_error(config_error("the Jira address must not contain a user name or password"));
    return {};
}

std::string larger_avatar_url(std::string_view url)
{
    auto replace_all = [](std::string text, std::string_view from, std::string_view to) {
        // The search goes on behind the inserted text, so a replacement is not scanned again.
        // "/avatar/48?s=48" becomes "/avatar/128?s=128". The rewriting is purely textual, which is
        // why fetch_avatar keeps the given address as a fallback.
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    return replace_all(replace_all(std::string(url), "/48", "/128"), "s=48", "s=128");
}

} // namespace kolvex::commands

// Commands that wait for Jira or a flush are tasks, because a sync handler cannot suspend.
KOLVEX_REGISTER_COMMANDS(config_commands, [](kolvex::commands::CommandTable& table) {
    using namespace kolvex::commands;
    table.add_task("test_connection", test_connection);
    table.add_sync("save_config", save_config);
    table.add_task("get_config", get_config);
    table.add_sync("has_config", has_config);
    table.add_task("forget_config", forget_config);
    table.add_task("get_current_user", get_current_user);
    table.add_task("get_pending_oauth", get_pending_oauth);
    table.add_sync("enter_setup", enter_setup);
    table.add_sync("enter_main_app", enter_main_app);
    // The handler's name differs from the command's because set_tray_available is already the
    // function that other commands call directly.
    table.add_sync("set_tray_available", set_tray_available_command);
})
