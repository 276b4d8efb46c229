#include "jira/url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace kolvex::jira {

namespace {

bool is_unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

std::string percent_encode(std::string_view text, bool encode_dots)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (is_unreserved(c) && !(encode_dots && c == '.')) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

std::string encode_path_segment(std::string_view text)
{
    bool only_dots = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == '.'; });
    return percent_encode(text, only_dots);
}

std::string encode_query_value(std::string_view text) { return percent_encode(text, false); }

std::optional<Origin> parse_origin(std::string_view url)
{
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle)
        return std::nullopt;
    std::string text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(handle.get(), which, &value, flags) != CURLUE_OK || !value)
            return std::nullopt;
        std::string result(value);
        curl_free(value);
        return result;
    };
    auto scheme = part(CURLUPART_SCHEME, 0);
    auto host = part(CURLUPART_HOST, 0);
    auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port || host->empty())
        return std::nullopt;
    Origin origin { lower(*scheme), lower(*host), 0 };
    if (origin.scheme != "http" && origin.scheme != "https")
        return std::nullopt;
    try {
        origin.port = std::stoi(*port);
    } catch (...) {
        return std::nullopt;
    }
    return origin;
}

bool has_user_info(std::string_view url)
{
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle)
        return false;
    std::string text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return false;
    for (auto part : { CURLUPART_USER, CURLUPART_PASSWORD }) {
        char* value = nullptr;
        if (curl_url_get(handle.get(), part, &value, 0) == CURLUE_OK) {
            curl_free(value);
            return true;
        }
    }
    return false;
}

bool same_origin(std::string_view a, std::string_view b)
{
    auto first = parse_origin(a);
    auto second = parse_origin(b);
    return first && second && *first == *second;
}

bool is_loopback_host(std::string_view host)
{
    std::string name = lower(std::string(host));
    if (name == "localhost")
        return true;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        std::string inner = name.substr(1, name.size() - 2);
        in6_addr address {};
        return inet_pton(AF_INET6, inner.c_str(), &address) == 1 && std::memcmp(&address, &in6addr_loopback, sizeof address) == 0;
    }
    in_addr address {};
    if (inet_pton(AF_INET, name.c_str(), &address) != 1)
        return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

bool is_allowed_jira_origin(Origin const& origin)
{
    return origin.scheme == "https" || (origin.scheme == "http" && is_loopback_host(origin.host));
}

} // namespace kolvex::jira
