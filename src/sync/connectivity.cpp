#include "sync/connectivity.hpp"

namespace kolvex::sync {

Json connectivity_dto(Connectivity const& state)
{
    return Json { { "online", state.online }, { "since", state.since } };
}

Connectivity get_connectivity(Guarded<Connectivity> const& state)
{
    return state.get();
}

bool is_online(AppContext& app)
{
    return app.connectivity.get().online;
}

} // namespace kolvex::sync
