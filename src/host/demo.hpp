#pragma once
// The local demonstration: `make run` on a build that names no hosted account service starts a
// loopback fake of it and passes its address and key in KOLVEX_DEMO_HOSTED_URL and
// KOLVEX_DEMO_HOSTED_ANON_KEY. The pages use it only when their build names no service of its own,
// so a product build never talks to it.

#include <string>

namespace kolvex::host {

// The script that hands the demonstration's service to the pages before any of their scripts run
// ("window.__KOLVEX_DEMO_HOSTED__ = {url, anonKey}"), or nothing when either value is missing or the
// address is not "http://127.0.0.1:<port>": nothing else is a demonstration. A refused address is
// said on standard error.
std::string demo_hosted_script(char const* url, char const* anon_key);

} // namespace kolvex::host
