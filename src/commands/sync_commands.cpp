// The sync engine's commands: the connectivity state and the count of pending writes.

#include "commands/command_table.hpp"
#include "sync/connectivity.hpp"

namespace kolvex::commands {

namespace {

CmdResult get_connectivity(AppContext& app, Args&)
{
    return sync::connectivity_dto(sync::get_connectivity(app.connectivity));
}

}

} // namespace kolvex::commands

KOLVEX_REGISTER_COMMANDS(sync_commands, [](kolvex::commands::CommandTable& table) {
    table.add_sync("get_connectivity", kolvex::commands::get_connectivity);
})
