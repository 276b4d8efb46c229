#include "tray/texts.hpp"

#include <glib.h>

#include <fmt/format.h>

namespace kolvex::tray {

std::uint64_t elapsed_seconds(std::int64_t now_ms, std::int64_t started_at_ms)
{
    // Both are ms since the epoch; their difference cannot overflow for any time a timer can hold,
    // but a start far in the past or future must not wrap either.
    if (started_at_ms >= now_ms)
        return 0;
    auto difference = static_cast<std::uint64_t>(now_ms) - static_cast<std::uint64_t>(started_at_ms);
    return difference / 1000;
}

std::string time_text(std::uint64_t seconds, std::uint8_t format)
{
    auto hours = seconds / 3600;
    auto minutes = (seconds % 3600) / 60;
    auto rest = seconds % 60;
    switch (format) {
    case 1:
        return fmt::format("{:02}:{:02}", hours, minutes);
    case 2:
        return fmt::format("{}h {:02}m {:02}s", hours, minutes, rest);
    case 3:
        return fmt::format("{}h {:02}m", hours, minutes);
    default:
        return fmt::format("{:02}:{:02}:{:02}", hours, minutes, rest);
    }
}

std::string title_text(TimerState const& timer, std::uint8_t format, std::int64_t now_ms)
{
    if (!timer)
        return std::string(idle_title);
    auto time = time_text(elapsed_seconds(now_ms, timer->started_at), format);
    std::string label = timer->issue_key ? *timer->issue_key : std::string("Tracking");
    return "  " + label + std::string(separator) + time;
}

std::string status_line(TimerState const& timer, std::optional<std::string> const& cached_summary)
{
    if (!timer)
        return std::string(no_timer_status);
    if (!timer->issue_key)
        return std::string(ticketless_status);
    std::string line = *timer->issue_key;
    if (cached_summary && !cached_summary->empty())
        line += std::string(separator) + *cached_summary;
    return ellipsize(line, status_line_max_chars);
}

std::string ellipsize(std::string_view text, std::size_t max_chars)
{
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = valid;
    g_free(valid);
    if (max_chars == 0)
        return {};
    auto length = static_cast<std::size_t>(g_utf8_strlen(out.c_str(), -1));
    if (length <= max_chars)
        return out;
    char const* cut = g_utf8_offset_to_pointer(out.c_str(), static_cast<glong>(max_chars - 1));
    out.resize(static_cast<std::size_t>(cut - out.c_str()));
    out += "\u2026";
    return out;
}

std::string literal_menu_label(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '_')
            out += '_';
    }
    return out;
}

} // namespace kolvex::tray
