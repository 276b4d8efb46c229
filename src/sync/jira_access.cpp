#include "sync/jira_access.hpp"

#include "jira/config.hpp"
#include "jira/formats.hpp"

#include <algorithm>

namespace kolvex::sync {

jira::ClientOptions client_options(AppContext& app)
{
    jira::ClientOptions options;
    options.connect_timeout = app.timings.jira_connect_timeout;
    options.request_timeout = app.timings.jira_request_timeout;
    options.abort = app.runtime.stop_flag();
    return options;
}

Result<jira::JiraClient, jira::JiraError> load_jira_client(AppContext& app)
{
    if (!app.secrets)
        return make_error(jira::JiraError::config("no secret store is available"));
    auto config = TRY(jira::JiraConfig::load(*app.secrets));
    return jira::JiraClient(config, client_options(app));
}

Result<JiraConnection, jira::JiraError> load_jira_connection(AppContext& app)
{
    if (!app.secrets)
        return make_error(jira::JiraError::config("no secret store is available"));
    auto config = TRY(jira::JiraConfig::load(*app.secrets));
    auto site = jira::site_identity(config.jira_base_url, config.email);
    return JiraConnection { jira::JiraClient(config, client_options(app)), std::move(site) };
}

bool is_rate_limited(jira::JiraError const& error)
{
    return error.is_api() && (error.status() == 429 || (error.status() == 503 && error.retry_after()));
}

std::optional<std::chrono::milliseconds> requested_wait(AppContext& app, jira::JiraError const& error)
{
    if (!is_rate_limited(error) || !error.retry_after())
        return std::nullopt;
    auto wait = jira::parse_retry_after_ms(*error.retry_after(), app.clock.now_ms());
    if (!wait)
        return std::nullopt;
    return std::chrono::milliseconds(std::min<std::int64_t>(*wait, app.timings.retry_cap.count()));
}

} // namespace kolvex::sync
