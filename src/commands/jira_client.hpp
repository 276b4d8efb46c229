#pragma once
// The command layer's one way to a Jira client. Every call reads the settings anew, so a connection
// saved or forgotten a moment ago is in force for the next command; no client outlives its call.

#include "common/result.hpp"
#include "jira/client.hpp"
#include "state/app_context.hpp"

#include <string>

namespace kolvex::commands {

// A client of the stored connection, or the settings failure's text ("Config error: ..."). Does
// no network work and leaves the online state alone.
Result<jira::JiraClient, std::string> get_jira_client(AppContext& app);

} // namespace kolvex::commands
