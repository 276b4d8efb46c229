#pragma once
// The connection to the user's Jira site and the signed-in Jira user: try a connection, store,
// read, forget it, the current user with an avatar kept for offline use, the pending sign-in
// result, and the switch between the set-up mode (tray icon hidden) and the normal mode.

#include "cache/db.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "state/app_context.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kolvex::commands {

// The signed-in Jira user as the pages see it: {"accountId", "displayName", "avatarDataUrl"}
// (the avatar a data URL, or null).
struct CurrentUser {
    std::string account_id;
    std::string display_name;
    std::optional<std::string> avatar_data_url;

    bool operator==(CurrentUser const&) const = default;
};

Json to_json(CurrentUser const&);

// The user the last successful online get_current_user stored ("account_id", "user_display_name",
// "user_avatar"); none without an account id or when it cannot be read.
std::optional<CurrentUser> cached_current_user(cache::Db&);

// Shows the tray icon and rebuilds its menu (true), or hides the icon and the popover (false).
// A missing icon is no failure: the menu is rebuilt or the popover hidden all the same. Any thread.
void set_tray_available(AppContext& app, bool available);

// Where the Jira credentials may be sent: an absolute https address, or http to this computer
// (127.0.0.0/8, localhost, [::1]), without a user name or password in it. The error is a
// "Config error: ..." text that says what is wrong and never repeats the address.
Result<void, std::string> check_jira_base_url(std::string_view base_url);

// The larger picture of a Jira avatar address: every "/48" becomes "/128", then every "s=48"
// becomes "s=128".
std::string larger_avatar_url(std::string_view url);

} // namespace kolvex::commands
