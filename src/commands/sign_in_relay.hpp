#pragma once
// The arming of the loopback server's sign-in relay. The relay takes a browser sign-in result only
// while a sign-in that the application itself opened is pending: opening the provider's address
// with the relay as its redirect arms it for ten minutes, and the first result it accepts disarms
// it. Without that, any web page could post its own tokens (signing the application into another
// account) or raise the main window whenever it likes.

#include "state/app_context.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace kolvex::commands {

// How long a sign-in opened in the browser stays pending.
inline constexpr std::int64_t sign_in_relay_armed_ms = 10 * 60 * 1000;

// The relay's callback address on `port`: "http://127.0.0.1:<port>/auth/callback".
std::string sign_in_relay_callback(std::uint16_t port);

// True when `url` is an https address one of whose query parameters, percent-decoded ("+" as a
// blank), is the relay's callback on `port` (on 127.0.0.1 or localhost), alone or followed by its
// own query or fragment.
bool redirects_to_sign_in_relay(std::string_view url, std::uint16_t port);

// Arms the relay (for sign_in_relay_armed_ms from now) when `url` redirects to it; any other
// address changes nothing. Gives whether it armed. open_url calls it before the browser opens.
bool arm_sign_in_relay_for(AppContext& app, std::string_view url);

// Disarms the relay (the sign-in could not be opened after all).
void disarm_sign_in_relay(AppContext& app);

// Whether a result would be taken now.
bool sign_in_relay_armed(AppContext& app);

// Takes the arming for one accepted result: true (and the relay is disarmed) when it was armed,
// false otherwise. Two results racing for one sign-in: only one of them gets true.
bool take_sign_in_relay_arming(AppContext& app);

} // namespace kolvex::commands
