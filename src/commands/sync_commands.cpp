// The sync engine's commands: the connectivity state and the count of pending writes.

#include "cache/db.hpp"
#include "commands/command_table.hpp"
#include "sync/connectivity.hpp"

namespace kolvex::commands {

namespace {

CmdResult get_connectivity(AppContext& app, Args&)
{
    return sync::connectivity_dto(sync::get_connectivity(app.connectivity));
}

CmdResult get_pending_writes_summary(AppContext& app, Args&)
{
    return sync::get_pending_writes_summary(app.db.get());
}

}

} // namespace kolvex::commands

KOLVEX_REGISTER_COMMANDS(sync_commands, [](kolvex::commands::CommandTable& table) {
    table.add_sync("get_connectivity", kolvex::commands::get_connectivity);
    table.add_sync("get_pending_writes_summary", kolvex::commands::get_pending_writes_summary);
})
