/*
 * Turns each GLib log record into one spdlog line, "domain: message", at the matching spdlog
 * level.
 */
#include "platform/library_logs.hpp"

#include <glib.h>
#include <spdlog/spdlog.h>

#include <string_view>

namespace kolvex::platform {

namespace {

// The flags are a bit mask, so bits are tested, most severe first; debug and custom levels fall
// through to debug.
spdlog::level::level_enum level_of(GLogLevelFlags flags)
{
    if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
        return spdlog::level::err;
    if (flags & G_LOG_LEVEL_WARNING)
        return spdlog::level::warn;
    if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO))
        return spdlog::level::info;
    return spdlog::level::debug;
}

GLogWriterOutput write_record(GLogLevelFlags flags, GLogField const* fields, gsize count, gpointer)
{
    std::string_view domain = "glib";
    std::string_view message;
    for (gsize i = 0; i < count; ++i) {
        std::string_view key = fields[i].key;
        // A negative length marks a nul-terminated string; other values carry no such guarantee.
        if (fields[i].length < 0 && (key == "GLIB_DOMAIN" || key == "MESSAGE")) {
            std::string_view value = static_cast<char const*>(fields[i].value);
            (key == "MESSAGE" ? message : domain) = value;
        }
    }
    spdlog::log(level_of(flags), "{}: {}", domain, message);
    return G_LOG_WRITER_HANDLED;
}

}

void route_library_logs()
{
    // GLib accepts a writer only once, so the static's initialiser makes repeated calls harmless.
    static bool const routed = [] {
        g_log_set_writer_func(write_record, nullptr, nullptr);
        return true;
    }();
    (void)routed;
}

}
