// The command surface the pages rely on: which names exist and whether each runs on the calling
// thread or as a task. Each command file registers its own entries; this keeps them honest.

#include "commands/command_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

using kolvex::commands::Mode;

namespace {

// The whole surface: 59 commands, 25 of them tasks.
std::map<std::string, Mode> const surface = {
    { "start_timer", Mode::Task },
    { "stop_timer", Mode::Task },
    { "stop_timer_no_save", Mode::Task },
    { "discard_timer", Mode::Task },
    { "switch_timer_to_issue", Mode::Task },
    { "update_timer_start", Mode::Sync },
    { "update_timer_comment", Mode::Sync },
    { "assign_ticket_to_active_timer", Mode::Sync },
    { "get_timer_state", Mode::Sync },
    { "timer_run_ended", Mode::Sync },
    { "timer_mirror_settled", Mode::Sync },
    { "list_unclaimed_drafts", Mode::Sync },
    { "claim_unclaimed_draft", Mode::Sync },
    { "quit_app", Mode::Task },
    { "get_worklogs", Mode::Task },
    { "get_worklog_range", Mode::Task },
    { "get_worklog_issues", Mode::Task },
    { "create_worklog", Mode::Task },
    { "update_worklog", Mode::Task },
    { "delete_worklog", Mode::Task },
    { "move_worklog", Mode::Task },
    { "search_jira_issues", Mode::Task },
    { "get_my_open_issues", Mode::Task },
    { "get_suggested_issues", Mode::Task },
    { "get_recent_issues", Mode::Sync },
    { "search_issues_cache", Mode::Sync },
    { "resolve_issue_id_by_key", Mode::Task },
    { "upsert_issues_batch", Mode::Sync },
    { "refresh_cache", Mode::Task },
    { "get_sync_status", Mode::Sync },
    { "open_jira_issue", Mode::Sync },
    { "test_connection", Mode::Task },
    { "save_config", Mode::Sync },
    { "get_config", Mode::Task },
    { "has_config", Mode::Sync },
    { "forget_config", Mode::Task },
    { "get_current_user", Mode::Task },
    { "get_pending_oauth", Mode::Task },
    { "enter_setup", Mode::Sync },
    { "enter_main_app", Mode::Sync },
    { "set_tray_available", Mode::Sync },
    { "open_main_window", Mode::Task },
    { "open_settings", Mode::Task },
    { "minimize_main", Mode::Sync },
    { "show_tray_popover", Mode::Sync },
    { "hide_tray_popover", Mode::Sync },
    { "toggle_tray_popover", Mode::Sync },
    { "set_app_icon", Mode::Sync },
    { "set_widget_format", Mode::Sync },
    { "get_daily_goal", Mode::Sync },
    { "set_daily_goal", Mode::Sync },
    { "get_region_code", Mode::Sync },
    { "get_browser_context", Mode::Sync },
    { "get_current_visible_ticket", Mode::Sync },
    { "get_extension_last_heartbeat", Mode::Sync },
    { "get_connectivity", Mode::Sync },
    { "get_pending_writes_summary", Mode::Sync },
    { "open_url", Mode::Sync },
    { "haptic_feedback", Mode::Sync },
};

}

TEST(CommandSurface, TheContractHas59CommandsOf25AreTasks)
{
    EXPECT_EQ(surface.size(), 59u);
    EXPECT_EQ(std::count_if(surface.begin(), surface.end(), [](auto const& entry) { return entry.second == Mode::Task; }), 25);
}

TEST(CommandSurface, EveryRegisteredCommandIsPartOfItAndRunsWhereItShould)
{
    auto const& table = kolvex::commands::registry();
    for (auto const& name : table.names()) {
        auto it = surface.find(name);
        ASSERT_NE(it, surface.end()) << name << " is not a command of the pages' surface";
        EXPECT_EQ(table.find(name)->mode, it->second) << name << (it->second == Mode::Task ? " must run as a task" : " must run on the calling thread");
    }
}

TEST(CommandSurface, EveryCommandOfItIsServed)
{
    auto const& table = kolvex::commands::registry();
    for (auto const& [name, mode] : surface)
        EXPECT_NE(table.find(name), nullptr) << name << " is not registered";
    EXPECT_EQ(table.size(), surface.size());
}
