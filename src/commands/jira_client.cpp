#include "commands/jira_client.hpp"

#include "sync/jira_access.hpp"

namespace kolvex::commands {

Result<jira::JiraClient, std::string> get_jira_client(AppContext& app)
{
    auto client = sync::load_jira_client(app);
    if (client.is_error())
        return make_error(client.error().text());
    return client.release_value();
}

} // namespace kolvex::commands
