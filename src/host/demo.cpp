#include "host/demo.hpp"

#include "common/json.hpp"

#include <cstdio>
#include <string_view>

namespace kolvex::host {

std::string demo_hosted_script(char const* url, char const* anon_key)
{
    if (!url || !anon_key || !*anon_key)
        return {};
    // The port and at most a closing slash after it: an "@" or a path there could name another host.
    std::string_view address(url);
    constexpr std::string_view loopback = "http://127.0.0.1:";
    std::string_view port = address.starts_with(loopback) ? address.substr(loopback.size()) : std::string_view();
    if (port.ends_with('/'))
        port.remove_suffix(1);
    bool is_port = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string_view::npos;
    if (!is_port) {
        std::fprintf(stderr, "kolvex: KOLVEX_DEMO_HOSTED_URL must be http://127.0.0.1:<port>; the demonstration's service is ignored\n");
        return {};
    }
    // The values travel as JSON text, so no quote in them can end the literal.
    Json settings { { "url", std::string(address.substr(0, loopback.size() + port.size())) }, { "anonKey", anon_key } };
    return "window.__KOLVEX_DEMO_HOSTED__ = Object.freeze(" + settings.dump(-1, ' ', true) + ");";
}

} // namespace kolvex::host
