#pragma once
// The key-value settings table app_settings: the program's small native settings and counters as
// text keyed by name, matched exactly (letter case included). Every user of a key parses and
// formats its own value; whole numbers are decimal digits with a leading "-" only when negative.
//
// Keys in use: "wl_temp_seq", "wl_op_seq", "wl_issue_covered:" + issue key, "account_id",
// "user_display_name", "user_avatar", "last_synced_at", "last_cached_count", "daily-hours-goal",
// "icon_palette", "icon_dark", "icon_mode". clear_jira_cache (cache/db.hpp) removes the first six
// kinds. The write queue reads and writes its counters inside its own transaction instead.

#include "cache/db.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kolvex::cache {

// The value stored under `key`; none when the key has no row (an empty text is a value).
StoreResult<std::optional<std::string>> get_setting(Db& db, std::string_view key);

// Stores `value` under `key`, replacing any value the key had.
StoreResult<void> set_setting(Db& db, std::string_view key, std::string_view value);

// Removes the key; removing a key that has no row is a success.
StoreResult<void> delete_setting(Db& db, std::string_view key);

} // namespace kolvex::cache
