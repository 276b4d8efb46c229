#pragma once
// Who the loopback server answers, and to whom browsers may hand its answers.
//
// Any web page the user opens can send requests to 127.0.0.1, and any local process can send any
// header. Three checks keep that from reading or changing anything:
//   - Host: only "127.0.0.1:<port>" and "localhost:<port>" are served, so a site that rebinds its
//     own name to 127.0.0.1 (DNS rebinding) gets nothing;
//   - Origin (is_extension_origin): the routes that change or hand out state serve only the
//     browser extension's origins;
//   - CORS: browsers let a page read an answer only when the server names the page's origin;
//     the server names only the extension's origins and the user's Jira site (the extension's
//     content script runs there), never "*".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::server {

// The schemes of browser-extension origins: Chromium-based browsers, Firefox and Safari.
inline constexpr std::string_view extension_origin_prefixes[] = { "chrome-extension://", "moz-extension://",
    "safari-web-extension://" };

// The store setting that narrows the accepted extensions to exact origins, separated by blanks or
// commas (for example "chrome-extension://abcdefghijklmnopabcdefghijklmnop"). Unset or blank:
// any extension of the three schemes.
inline constexpr std::string_view extension_origins_setting = "extension_origins";

struct OriginPolicy {
    // When set, only these exact origins count as the extension.
    std::optional<std::vector<std::string>> extension_allow_list;
};

// The allow-list from the setting's text: no value for an unset or blank text.
std::optional<std::vector<std::string>> parse_extension_allow_list(std::optional<std::string_view> text);

// The Origin check of the routes that change or hand out state. `origin` is the request's first
// Origin header. Refused: no header; an empty value; a byte outside visible ASCII and tab; a value
// that does not begin with one of the extension prefixes (exact bytes, case-sensitive); with an
// allow-list, a value that is not exactly one of its entries.
bool is_extension_origin(std::optional<std::string_view> origin, OriginPolicy const& policy);

// The Host check: "127.0.0.1:<port>" or "localhost:<port>", the name in any letter case.
bool is_allowed_host(std::optional<std::string_view> host, std::uint16_t port);

// The origin of a site address ("https://acme.atlassian.net/" -> "https://acme.atlassian.net"):
// scheme and host in lower case, a port only when it is not the scheme's default. No value for
// anything but an http or https address with a host.
std::optional<std::string> site_origin(std::string_view base_url);

// The relay page's own origin, as a browser sends it on the page's POST: "http://127.0.0.1:<port>"
// or "http://localhost:<port>".
bool is_relay_page_origin(std::optional<std::string_view> origin, std::uint16_t port);

} // namespace kolvex::server
