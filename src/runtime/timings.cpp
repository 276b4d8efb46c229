/*
 * Scales a copy of the delays field by field and leaves the original untouched.
 */
#include "runtime/timings.hpp"

#include <cmath>

namespace kolvex {

namespace {

Timings::ms scale(Timings::ms value, double factor)
{
    if (value.count() == 0)
        return value;
    // 100 ms at 0.001 is 0.1, which rounds to 0 and is then raised to 1.
    auto scaled = static_cast<long long>(std::llround(static_cast<double>(value.count()) * factor));
    return Timings::ms { scaled < 1 ? 1 : scaled };
}

}

Timings Timings::scaled(double factor) const
{
    Timings t = *this;
    // A delay left out of this list keeps its unscaled value, so new fields belong here too.
    for (auto* field : { &t.probe_period, &t.jira_connect_timeout, &t.jira_request_timeout, &t.retry_base, &t.retry_cap,
             &t.recheck_unanswered, &t.page_pause, &t.list_retry_first, &t.list_retry_second, &t.issue_retry_first,
             &t.issue_retry_second, &t.relay_repeat, &t.relay_error_repeat,
             &t.exit_mirror_wait })
        *field = scale(*field, factor);
    return t;
}

} // namespace kolvex
