#include "commands/sign_in_relay.hpp"

#include "common/percent.hpp"

#include <optional>

namespace kolvex::commands {

namespace {

bool is_callback(std::string_view value, std::string_view callback)
{
    if (!value.starts_with(callback))
        return false;
    auto rest = value.substr(callback.size());
    return rest.empty() || rest.front() == '?' || rest.front() == '#';
}

}

std::string sign_in_relay_callback(std::uint16_t port)
{
    return "http://127.0.0.1:" + std::to_string(port) + "/auth/callback";
}

bool redirects_to_sign_in_relay(std::string_view url, std::uint16_t port)
{
    if (!url.starts_with("https://"))
        return false;
    auto query_at = url.find('?');
    if (query_at == std::string_view::npos)
        return false;
    auto query = url.substr(query_at + 1);
    query = query.substr(0, query.find('#'));
    auto const on_ip = sign_in_relay_callback(port);
    auto const on_name = "http://localhost:" + std::to_string(port) + "/auth/callback";
    while (!query.empty()) {
        auto pair = query.substr(0, query.find('&'));
        query.remove_prefix(pair.size() == query.size() ? pair.size() : pair.size() + 1);
        auto equals = pair.find('=');
        if (equals == std::string_view::npos)
            continue;
        auto value = percent_decode(pair.substr(equals + 1), PlusIsSpace::Yes);
        if (is_callback(value, on_ip) || is_callback(value, on_name))
            return true;
    }
    return false;
}

bool arm_sign_in_relay_for(AppContext& app, std::string_view url)
{
    auto const now = app.clock.now_ms();
    return app.sign_in_relay.with([&](SignInRelay& relay) {
        if (!redirects_to_sign_in_relay(url, relay.port))
            return false;
        relay.armed_until = now + sign_in_relay_armed_ms;
        return true;
    });
}

void disarm_sign_in_relay(AppContext& app)
{
    app.sign_in_relay.with([](SignInRelay& relay) { relay.armed_until.reset(); });
}

bool sign_in_relay_armed(AppContext& app)
{
    auto const now = app.clock.now_ms();
    return app.sign_in_relay.with([now](SignInRelay const& relay) { return relay.armed_until && now < *relay.armed_until; });
}

bool take_sign_in_relay_arming(AppContext& app)
{
    auto const now = app.clock.now_ms();
    return app.sign_in_relay.with([now](SignInRelay& relay) {
        bool armed = relay.armed_until && now < *relay.armed_until;
        relay.armed_until.reset();
        return armed;
    });
}

} // namespace kolvex::commands
