#pragma once
// How the native side gets a Jira client: the settings are read anew for every piece of work, so
// a connection saved or forgotten a moment ago is in force for the next request. The client's
// transfers abort when the runtime shuts down, and its time-outs come from the timings.

#include "common/result.hpp"
#include "jira/client.hpp"
#include "jira/error.hpp"
#include "state/app_context.hpp"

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

} // namespace kolvex::sync
