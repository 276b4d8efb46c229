/*
 * Tests origins and hosts as plain strings, and builds the two kinds of value such tests need: a
 * list of allowed origins and the origin of a site URL. Each test refuses a missing value. Only
 * the host test folds letter case; the origin tests compare exactly.
 */
#include "server/policy.hpp"

#include "jira/url.hpp"

#include <algorithm>
#include <cctype>

namespace kolvex::server {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool is_blank_or_comma(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

}

std::optional<std::vector<std::string>> parse_extension_allow_list(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    std::vector<std::string> origins;
    std::size_t at = 0;
    while (at < text->size()) {
        while (at < text->size() && is_blank_or_comma((*text)[at]))
            ++at;
        // For "a, b" the tokens are [0, 1) and [3, 4). Trailing separators leave end equal to at,
        // so no empty entry is added.
        auto end = at;
        while (end < text->size() && !is_blank_or_comma((*text)[end]))
            ++end;
        if (end > at)
            origins.emplace_back(text->substr(at, end - at));
        at = end;
    }
    // Text made only of separators counts as no list. The distinction matters in a policy: no list
    // admits every origin with an extension prefix, an empty one would admit none.
    if (origins.empty())
        return std::nullopt;
    return origins;
}

bool is_extension_origin(std::optional<std::string_view> origin, OriginPolicy const& policy)
{
    if (!origin || origin->empty())
        return false;
    // Printable ASCII and tab only. The unsigned parameter keeps bytes from 0x80 up from turning
    // negative.
    if (!std::all_of(origin->begin(), origin->end(), [](unsigned char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; }))
        return false;
    bool const extension = std::any_of(std::begin(extension_origin_prefixes), std::end(extension_origin_prefixes),
        [&](std::string_view prefix) { return origin->starts_with(prefix); });
    if (!extension)
        return false;
    if (!policy.extension_allow_list)
        return true;
    auto const& allowed = *policy.extension_allow_list;
    // The whole origin must equal an entry, so an entry with a trailing slash does not match an
    // origin without one.
    return std::find(allowed.begin(), allowed.end(), *origin) != allowed.end();
}

bool is_allowed_host(std::optional<std::string_view> host, std::uint16_t port)
{
    if (!host)
        return false;
    auto const value = lower(*host);
    auto const suffix = ":" + std::to_string(port);
    // The port is required: for port 8080 "LOCALHOST:8080" passes, while "localhost" alone does
    // not.
    return value == "127.0.0.1" + suffix || value == "localhost" + suffix;
}

std::optional<std::string> site_origin(std::string_view base_url)
{
    auto origin = jira::parse_origin(base_url);
    if (!origin)
        return std::nullopt;
    auto text = origin->scheme + "://" + origin->host;
    // Browsers leave the default port out of an origin, so https on 443 gets no suffix while https
    // on 8443 ends in ":8443".
    bool const default_port = (origin->scheme == "https" && origin->port == 443) || (origin->scheme == "http" && origin->port == 80);
    if (!default_port)
        text += ":" + std::to_string(origin->port);
    return text;
}

bool is_relay_page_origin(std::optional<std::string_view> origin, std::uint16_t port)
{
    if (!origin)
        return false;
    auto const suffix = ":" + std::to_string(port);
    return *origin == "http://127.0.0.1" + suffix || *origin == "http://localhost" + suffix;
}

} // namespace kolvex::server
