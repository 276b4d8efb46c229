#pragma once
// What start-up reads back from the store's settings table. The texts are parsed strictly: a
// value that is not exactly a number of the right range counts as missing.

#include "common/result.hpp"
#include "state/app_context.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex::cache {
class Db;
}

namespace kolvex::host {

// Opens the store (at the default path, or at `file` when given). The error is the text start-up
// stops with: "failed to open SQLite database: " and the store's own error.
Result<std::shared_ptr<cache::Db>, std::string> open_store(std::optional<std::filesystem::path> const& file = std::nullopt);

// Rebuilds what the previous run left in the store, into the shared state of a fresh AppContext
// whose store is open: the running timer exactly as stored (also one without an issue), the sync
// status's last sync and issue count, the current account id (the empty text included), and the
// queue entries left in flight go back to the queue. A read that fails leaves that value at its
// start value, and a failed reset is ignored: start-up goes on either way.
void restore_state(AppContext& app);

// The sync engine's part of the set-up step, once the event loop is ready: the connectivity loop
// (a probe at once, then every probe period) and one flush of what the queue kept from earlier.
void start_sync(AppContext& app);

// "last_cached_count": an optional single "+", then digits only, at most 4294967295; anything
// else (a sign "-", blanks, the empty text, a missing key) gives 0.
std::uint32_t parse_u32_setting(std::optional<std::string_view>);

// "last_synced_at": an optional single "+" or "-", then digits only, within the signed 64-bit
// range; anything else gives none.
std::optional<std::int64_t> parse_i64_setting(std::optional<std::string_view>);

}
