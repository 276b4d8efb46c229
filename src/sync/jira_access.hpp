#pragma once
// How the native side gets a Jira client: the settings are read anew for every piece of work, so
// a connection saved or forgotten a moment ago is in force for the next request. The client's
// transfers abort when the runtime shuts down, and its time-outs come from the timings.

#include "common/result.hpp"
#include "jira/client.hpp"
#include "jira/error.hpp"
#include "state/app_context.hpp"

#include <chrono>
#include <optional>

namespace kolvex::sync {

// The options every client of the application uses: the timings' time-outs and the runtime's
// stop flag.
jira::ClientOptions client_options(AppContext& app);

// Loads the settings (file and secret store) and builds a client; the settings failure otherwise.
// Blocking (the secret store may ask the desktop keyring): coroutines offload it.
Result<jira::JiraClient, jira::JiraError> load_jira_client(AppContext& app);

// A client and the site identity (jira::site_identity) of the settings it was built from.
struct JiraConnection {
    jira::JiraClient client;
    std::string site;
};
Result<JiraConnection, jira::JiraError> load_jira_connection(AppContext& app);

// Whether Jira turned the request away for its rate limit: 429, or 503 with "Retry-After" (sent
// when a resource limit of the site is reached).
bool is_rate_limited(jira::JiraError const& error);

// The wait a rate-limited answer asks for with its "Retry-After", never longer than the longest
// back-off of the write queue (Timings::retry_cap), so that nothing waits longer than a queued
// write would. None for any other answer, or a header that does not read.
std::optional<std::chrono::milliseconds> requested_wait(AppContext& app, jira::JiraError const& error);

} // namespace kolvex::sync
