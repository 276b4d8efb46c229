/*
 * Passes the page's text through the enum and back to a name, so that the shell receives one of
 * three fixed names whatever the page sent.
 */
#include "haptics/haptics.hpp"

namespace kolvex::haptics {

Pattern pattern_for(std::string_view text)
{
    if (text == "alignment")
        return Pattern::Alignment;
    if (text == "levelChange")
        return Pattern::LevelChange;
    return Pattern::Generic;
}

std::string_view pattern_name(Pattern pattern)
{
    switch (pattern) {
    case Pattern::Alignment:
        return "alignment";
    case Pattern::LevelChange:
        return "levelChange";
    case Pattern::Generic:
        // Shares the return below, which also answers a value outside the enum.
        break;
    }
    return "generic";
}

void haptic_feedback(ShellPort& shell, std::string_view pattern)
{
    shell.haptic(pattern_name(pattern_for(pattern)));
}

} // namespace kolvex::haptics
