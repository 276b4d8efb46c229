#include "jira/error.hpp"

namespace kolvex::jira {

char const* describe(HttpKind kind)
{
    switch (kind) {
    case HttpKind::Builder:
        return "builder error";
    case HttpKind::Request:
        return "error sending request";
    case HttpKind::Redirect:
        return "error following redirect";
    case HttpKind::Body:
        return "request or response body error";
    case HttpKind::Decode:
        return "error decoding response body";
    case HttpKind::Upgrade:
        return "error upgrading connection";
    }
    return "error sending request";
}

std::string HttpError::description() const
{
    std::string text = describe(kind);
    if (url)
        text += " for url (" + *url + ")";
    return text;
}

JiraError JiraError::http(HttpError error)
{
    JiraError result;
    result.m_kind = Kind::Http;
    result.m_http = std::move(error);
    return result;
}

JiraError JiraError::config(std::string message)
{
    JiraError result;
    result.m_kind = Kind::Config;
    result.m_message = std::move(message);
    return result;
}

JiraError JiraError::api(std::uint16_t status, std::string body)
{
    JiraError result;
    result.m_kind = Kind::Api;
    result.m_status = status;
    result.m_message = std::move(body);
    return result;
}

JiraError JiraError::api(std::uint16_t status, std::string body, std::optional<std::string> retry_after)
{
    auto result = api(status, std::move(body));
    result.m_retry_after = std::move(retry_after);
    return result;
}

std::optional<HttpKind> JiraError::http_kind() const
{
    if (m_kind != Kind::Http)
        return std::nullopt;
    return m_http.kind;
}

std::string JiraError::text() const
{
    switch (m_kind) {
    case Kind::Http:
        return "HTTP error: " + m_http.description();
    case Kind::Config:
        return "Config error: " + m_message;
    case Kind::Api:
        return "API error (" + std::to_string(m_status) + "): " + m_message;
    }
    return {};
}

JiraError decode_error(std::string detail)
{
    HttpError error;
    error.kind = HttpKind::Decode;
    error.detail = std::move(detail);
    return JiraError::http(std::move(error));
}

bool is_network_failure(JiraError const& error)
{
    if (!error.is_http())
        return false;
    auto const& http = error.http_error();
    return http.is_connect || http.is_timeout || http.kind == HttpKind::Request || http.kind == HttpKind::Body;
}

bool is_refused_for_good(JiraError const& error)
{
    if (!error.is_api())
        return false;
    switch (auto status = error.status(); status) {
    case 401:
    case 403:
    case 408:
    case 409:
    case 423:
    case 425:
    case 429:
        return false;
    default:
        return status >= 400 && status < 500;
    }
}

bool is_login_refused(JiraError const& error)
{
    return error.is_api() && (error.status() == 401 || error.status() == 403);
}

} // namespace kolvex::jira
