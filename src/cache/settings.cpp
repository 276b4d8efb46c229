#include "cache/settings.hpp"

namespace kolvex::cache {

StoreResult<std::optional<std::string>> get_setting(Db& db, std::string_view key)
{
    auto guard = db.lock();
    auto statement = TRY(guard.query("SELECT value FROM app_settings WHERE key = ?1", key));
    if (!TRY(statement.step()))
        return std::optional<std::string> {};
    return std::optional<std::string> { TRY(statement.text(0)) };
}

StoreResult<void> set_setting(Db& db, std::string_view key, std::string_view value)
{
    auto guard = db.lock();
    return guard.run("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?1, ?2)", key, value);
}

StoreResult<void> delete_setting(Db& db, std::string_view key)
{
    auto guard = db.lock();
    return guard.run("DELETE FROM app_settings WHERE key = ?1", key);
}

} // namespace kolvex::cache
