#pragma once
// The libraries' own log records (GLib, GTK, WebKit's UI side) join the program's logging: they
// pass the same level filter and reach the error-reporting client, and are not printed.

namespace kolvex::platform {

// Installs the GLib log writer that hands every record to the default spdlog logger. Once per
// process, before GTK starts.
void route_library_logs();

}
