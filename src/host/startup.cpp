/*
 * Brings the application's state back from its store and starts the background work. open_store
 * gives the database, restore_state copies the timer, sync figures and account from it into the
 * shared context, and start_sync begins probing and flushing. The database must be in app.db
 * before restore_state, which otherwise does nothing, and restore_state belongs before start_sync
 * so that the entries it resets are ready for the first flush. Numbers are stored as text, and a
 * malformed one reads as zero or none rather than stopping startup.
 */
#include "host/startup.hpp"

#include "cache/active_timer.hpp"
#include "cache/db.hpp"
#include "cache/queue.hpp"
#include "cache/settings.hpp"
#include "sync/connectivity.hpp"
#include "sync/flush.hpp"

#include <charconv>

namespace kolvex::host {

namespace {

bool all_digits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

}

std::uint32_t parse_u32_setting(std::optional<std::string_view> value)
{
    if (!value)
        return 0;
    std::string_view digits = *value;
    // std::from_chars accepts no plus sign, so it is dropped here: "+7" reads as 7, while "-7"
    // fails the digit check and gives 0.
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    if (!all_digits(digits))
        return 0;
    std::uint32_t out = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    // Digits alone can still overflow: "4294967296" is one above the largest value and gives 0.
    if (error != std::errc() || end != digits.data() + digits.size())
        return 0;
    return out;
}

std::optional<std::int64_t> parse_i64_setting(std::optional<std::string_view> value)
{
    if (!value)
        return std::nullopt;
    std::string_view text = *value;
    bool negative = false;
    if (text.starts_with('+') || text.starts_with('-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Refuses a second sign: "+-5" has become "-5" by now, which std::from_chars would accept.
    if (!all_digits(text))
        return std::nullopt;
    // Parse with the sign attached, so that the most negative value still fits.
    std::string signed_text = (negative ? "-" : "") + std::string(text);
    std::int64_t out = 0;
    auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), out);
    if (error != std::errc() || end != signed_text.data() + signed_text.size())
        return std::nullopt;
    return out;
}

Result<std::shared_ptr<cache::Db>, std::string> open_store(std::optional<std::filesystem::path> const& file)
{
    auto db = file ? cache::open_db(*file) : cache::open_db();
    if (db.is_error())
        return make_error("failed to open SQLite database: " + db.error().text());
    return db.release_value();
}

void restore_state(AppContext& app)
{
    if (!app.db)
        return;
    cache::Db& db = *app.db;

    // The timer goes on from its stored start; nothing stored, or a failed read, leaves none.
    if (auto stored = cache::load_active_timer(db); stored.has_value() && stored.value())
        app.timer.set(stored.value()->to_active_timer());

    auto setting = [&](std::string_view key) -> std::optional<std::string> {
        // A failed read counts as a missing setting, so the defaults apply.
        auto value = cache::get_setting(db, key);
        return value.has_value() ? value.value() : std::nullopt;
    };
    auto cached_count = parse_u32_setting(setting("last_cached_count"));
    auto last_synced_at = parse_i64_setting(setting("last_synced_at"));
    app.sync_status.with([&](SyncStatus& status) {
        status.last_synced_at = last_synced_at;
        status.cached_count = cached_count;
    });
    // With no stored account, the context's present value is left as it is.
    if (auto account = setting("account_id"))
        app.account_id.set(std::move(account));

    // Entries a crash left in flight are sent again by the next flush.
    (void)cache::reset_in_flight(db);
}

void start_sync(AppContext& app)
{
    sync::spawn_probe_loop(app);
    sync::trigger_flush(app);
}

}
