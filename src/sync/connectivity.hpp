#pragma once
// The application's one belief about whether the Jira site is reachable. It changes only on the
// outcome of real requests: a network failure makes it offline, any answer from Jira online.

#include "common/json.hpp"
#include "state/app_context.hpp"

namespace kolvex::sync {

// {"online", "since"}: the wire form of the connectivity state.
Json connectivity_dto(Connectivity const& state);

// A copy of the state, read under its lock.
Connectivity get_connectivity(Guarded<Connectivity> const& state);

bool is_online(AppContext& app);

} // namespace kolvex::sync
