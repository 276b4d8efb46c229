#pragma once
// Names of the events the sync engine sends to the pages.

#include <string_view>

namespace kolvex::sync::events {

inline constexpr std::string_view connectivity_changed = "connectivity-changed";
inline constexpr std::string_view pending_writes_changed = "pending-writes-changed";
inline constexpr std::string_view worklog_reconciled = "worklog-reconciled";
inline constexpr std::string_view worklog_saved = "worklog-saved";
inline constexpr std::string_view sync_warning = "sync-warning";

} // namespace kolvex::sync::events
