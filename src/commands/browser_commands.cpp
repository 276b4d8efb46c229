// Region, browser context, address opening and haptics commands.

#include "commands/browser_commands.hpp"

#include "cache/issues.hpp"
#include "commands/command_table.hpp"
#include "commands/issue_dto.hpp"
#include "commands/sign_in_relay.hpp"
#include "haptics/haptics.hpp"
#include "jira/config.hpp"
#include "region/region.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

namespace kolvex::commands {

namespace {

// Passes only ASCII letters, digits, "-" and "_", so a key cannot bring "/", "?" or "#" into the
// address it is joined to. all_of is true on an empty range, so empty text passes as well.
bool is_issue_key_text(std::string_view key)
{
    return std::all_of(key.begin(), key.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// allow_empty decides what nothing after the colon means: the https check accepts "host:", the
// local http check does not.
bool is_port(std::string_view digits, bool allow_empty)
{
    if (digits.empty())
        return allow_empty;
    // The limit of five digits keeps the number at 99999 or less, so the conversion below cannot
    // overflow and its result needs no check. "70000" gets past this test and fails the comparison
    // with 65535.
    if (digits.find_first_not_of("0123456789") != std::string_view::npos || digits.size() > 5)
        return false;
    unsigned port = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), port);
    return port <= 65535;
}

// The host and port of an https authority ("host", "host:port", "[v6]:port"), checked for shape.
bool is_https_authority(std::string_view authority)
{
    std::string_view host = authority;
    std::string_view port;
    bool has_port = false;
    // An IPv6 host has colons of its own, so the port is looked for only after the closing
    // bracket: "[::1]:8443" gives host "[::1]" and port "8443". Without brackets the first colon
    // divides, and a second one lands in the port text, which is_port refuses.
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = authority.substr(0, close + 1);
        auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            has_port = true;
            port = rest.substr(1);
        }
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        has_port = true;
    }
    return !host.empty() && (!has_port || is_port(port, true));
}

// The colon belongs to the prefix, so a port is required: "localhost:3000" leaves "3000" to check,
// while plain "localhost" matches neither host.
bool is_local_http_authority(std::string_view authority)
{
    for (std::string_view host : { std::string_view("localhost:"), std::string_view("127.0.0.1:") }) {
        if (authority.starts_with(host))
            return is_port(authority.substr(host.size()), false);
    }
    return false;
}

// Only the ticket's own key, id and summary.
IssueDto bare_dto(VisibleTicket const& ticket)
{
    auto dto = minimal_issue_dto(ticket.issue_key, ticket.issue_id);
    dto.summary = ticket.summary;
    return dto;
}

// A visible ticket as the pages see it: its own key, id and summary, with the cached issue's other
// facts when the issue cache holds it.
IssueDto ticket_dto(AppContext& app, VisibleTicket const& ticket)
{
    if (!app.db)
        return bare_dto(ticket);
    return issue_dto_over_cache(*app.db, ticket.issue_key, ticket.issue_id, ticket.summary);
}

struct VisibleCopy {
    std::vector<VisibleTicket> tickets;
    std::optional<std::string> active_key;
};

// The extension's last report when it is at most a minute old (a time ahead of the clock counts
// as fresh); nothing otherwise. Copied under the list's lock, which is released before any store
// lookup.
VisibleCopy fresh_visible_tickets(AppContext& app)
{
    // The difference is compared with a strict "greater than": a report of 100000 still counts at
    // 160000 and is gone at 160001. A report that is gone gives no tickets and no active key.
    auto now = app.clock.now_ms();
    return app.visible_tickets.with([now](VisibleTicketList const& list) {
        if (now - list.updated_at > browser_context_fresh_ms)
            return VisibleCopy {};
        return VisibleCopy { list.tickets, list.active_key };
    });
}

CmdResult get_region_code(AppContext& app, Args&)
{
    auto identifier = app.shell.locale_identifier();
    auto country = app.shell.country_code();
    // The two views point into identifier and country, which therefore have to stay alive until
    // the code has been worked out and copied into the reply.
    auto code = region::region_code(identifier ? std::optional<std::string_view>(*identifier) : std::nullopt,
        country ? std::optional<std::string_view>(*country) : std::nullopt);
    return code ? Json(*code) : Json(nullptr);
}

// Splits the fresh tickets into the active one and the rest, in the order reported. With A-1 and
// A-2 reported and A-2 active, active is A-2 and others is [A-1]. Without an active key all
// tickets go to others; a stale report gives null and an empty list.
CmdResult get_browser_context(AppContext& app, Args&)
{
    auto visible = fresh_visible_tickets(app);
    Json active = nullptr;
    Json others = Json::array();
    for (auto const& ticket : visible.tickets) {
        auto dto = to_json(ticket_dto(app, ticket));
        // The null test lets only the first match become active. A second ticket with the same key
        // goes to others and does not replace it.
        if (active.is_null() && visible.active_key && ticket.issue_key == *visible.active_key)
            active = std::move(dto);
        else
            others.push_back(std::move(dto));
    }
    Json reply = Json::object();
    reply["active"] = std::move(active);
    reply["others"] = std::move(others);
    return reply;
}

// Takes the first ticket of the report, whichever key is marked active, and answers without the
// issue cache.
CmdResult get_current_visible_ticket(AppContext& app, Args&)
{
    auto visible = fresh_visible_tickets(app);
    if (visible.tickets.empty())
        return Json(nullptr);
    return to_json(bare_dto(visible.tickets.front()));
}

// Gives the raw time of the last report with no freshness test, so it can be old while
// get_browser_context already answers with nothing.
CmdResult get_extension_last_heartbeat(AppContext& app, Args&)
{
    return Json(app.visible_tickets.with([](VisibleTicketList const& list) { return list.updated_at; }));
}

CmdResult open_url(AppContext& app, Args& args)
{
    auto url = TRY(args.req<std::string>("url"));
    TRY(check_open_url(url));
    // A sign-in that redirects to the loopback relay is pending from now on; armed before the
    // browser opens, so that a quick answer is not refused.
    bool armed = arm_sign_in_relay_for(app, url);
    auto opened = app.shell.open_external(url);
    // Only a relay this call armed is disarmed, so a failed opening leaves alone whatever this
    // call did not set up. The error is passed on after that, because TRY leaves the function.
    if (opened.is_error() && armed)
        disarm_sign_in_relay(app);
    TRY(std::move(opened));
    return Json(nullptr);
}

CmdResult open_jira_issue(AppContext& app, Args& args)
{
    auto issue_key = TRY(args.req<std::string>("issueKey"));
    // Checked before the store is touched, so a malformed key is reported as such even when no
    // connection can be loaded.
    if (!is_issue_key_text(issue_key))
        return make_error(std::string(invalid_issue_key));
    if (!app.secrets)
        return make_error(jira::JiraError::config("no secret store is available").text());
    auto config = jira::JiraConfig::load(*app.secrets);
    if (config.is_error())
        return make_error(config.error().text());
    auto address = TRY(jira_issue_address(config.value().jira_base_url, issue_key));
    // The site address may come from outside (the hosted copy of the connection): only what
    // open_url would open goes to the browser.
    TRY(check_open_url(address));
    TRY(app.shell.open_external(address));
    return Json(nullptr);
}

// The page gets null once the pattern has decoded as a string; nothing from the haptics call
// itself is reported back.
CmdResult haptic_feedback(AppContext& app, Args& args)
{
    auto pattern = TRY(args.req<std::string>("pattern"));
    haptics::haptic_feedback(app.shell, pattern);
    return Json(nullptr);
}

} // namespace

Result<void, std::string> check_open_url(std::string_view url)
{
    auto refused = [] { return make_error(std::string(open_url_refused)); };
    // Taking each byte as unsigned matters: where char is signed, the bytes of a UTF-8 letter
    // would be negative, fall under 0x20 and be refused.
    if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F || c == '\\'; }))
        return refused();
    bool secure = url.starts_with("https://");
    if (!secure && !url.starts_with("http://localhost:") && !url.starts_with("http://127.0.0.1:"))
        return refused();
    auto rest = url.substr(secure ? 8 : 7);
    // When none of the three characters occurs, find_first_of gives npos and the whole rest is the
    // authority.
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos)
        return refused();
    if (secure ? !is_https_authority(authority) : !is_local_http_authority(authority))
        return refused();
    return {};
}

Result<std::string, std::string> jira_issue_address(std::string_view base_url, std::string_view issue_key)
{
    if (!is_issue_key_text(issue_key))
        return make_error(std::string(invalid_issue_key));
    while (base_url.ends_with('/'))
        base_url.remove_suffix(1);
    return std::string(base_url) + "/browse/" + std::string(issue_key);
}

} // namespace kolvex::commands

// All of these are sync commands, so the handlers above run on the thread that delivered the call
// and must not wait on the network.
KOLVEX_REGISTER_COMMANDS(browser_commands, [](kolvex::commands::CommandTable& table) {
    using namespace kolvex::commands;
    table.add_sync("get_region_code", get_region_code);
    table.add_sync("get_browser_context", get_browser_context);
    table.add_sync("get_current_visible_ticket", get_current_visible_ticket);
    table.add_sync("get_extension_last_heartbeat", get_extension_last_heartbeat);
    table.add_sync("open_url", open_url);
    table.add_sync("open_jira_issue", open_jira_issue);
    table.add_sync("haptic_feedback", haptic_feedback);
})
