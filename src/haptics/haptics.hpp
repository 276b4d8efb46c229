#pragma once
// Haptic taps the pages ask for (snapping a time to a neighbour, crossing a level). The pattern
// name the pages send is matched exactly; anything unknown is the generic tap. The shell performs
// it where the hardware can, and ignores it elsewhere.

#include "state/shell_port.hpp"

#include <string_view>

namespace kolvex::haptics {

enum class Pattern : int {
    Generic = 0,
    Alignment = 1,
    LevelChange = 2,
};

// "alignment" and "levelChange" (exact case); every other text is Generic.
Pattern pattern_for(std::string_view text);

// The name the shell receives: "generic", "alignment" or "levelChange".
std::string_view pattern_name(Pattern);

// Performs the tap through the shell. Never fails; call it on the main thread.
void haptic_feedback(ShellPort& shell, std::string_view pattern);

} // namespace kolvex::haptics
