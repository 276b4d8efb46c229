#pragma once
// The sign-in relay: the browser lands on GET "/auth/callback" after the user signed in to the
// account service; a result in the query is taken at once, a result in the address fragment
// (which browsers never send) is forwarded by the small relay page to POST "/auth/token". An
// accepted result goes into the pending sign-in slot, the main window comes to the front, and
// "oauth-callback" carries it to the pages now and 20 times more (every Timings::relay_repeat),
// so that a page that starts listening late still gets it.
//
// Safety held over the plain relay:
//   - results are taken only while the relay is armed (commands/sign_in_relay.hpp); unarmed, the
//     routes store nothing, send nothing, raise no window and answer "No sign-in in progress";
//   - POST "/auth/token" serves only the relay page's own origin;
//   - GET "/auth/pending" (the extension's) hands out only code results, never tokens;
//   - codes and tokens never reach a diagnostic line, only their presence and length;
//   - the pages are not cached, send no referrer, cannot be framed, and run only their own script.

#include "server/policy.hpp"
#include "server/wire.hpp"
#include "state/app_context.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex::server {

inline constexpr std::string_view no_sign_in_text = "No sign-in in progress";
inline constexpr std::string_view no_sign_in_error = "no sign-in in progress";

// GET "/auth/callback" with its query's "code", "error" and "error_description".
Answer auth_callback(AppContext& app, FormFields const& query);

// POST "/auth/token": `body` is the form text the relay page forwards (already checked as UTF-8).
Answer auth_token(AppContext& app, std::uint16_t port, std::optional<std::string_view> origin, std::string_view body);

// GET "/auth/pending".
Answer auth_pending(AppContext& app, OriginPolicy const& policy, std::optional<std::string_view> origin);

// Stores an accepted result in the slot, brings the main window forward (posted to the main
// thread, not waited for), sends "oauth-callback" and starts the repeats. `route` names the route
// in the diagnostic lines.
void hand_over(AppContext& app, Json result, std::string_view route);

// The three pages.
Answer relay_page();
Answer signed_in_page();
Answer sign_in_failed_page(std::string_view text);

} // namespace kolvex::server
