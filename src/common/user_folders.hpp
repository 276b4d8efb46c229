#pragma once
// Where the program keeps the user's files: the home folder and the XDG base folders, worked out in
// one place so that the store, the settings files and the crash records agree on them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex {

// The user's home folder: $HOME when set and not empty, else the account's home folder from the
// user database; none when neither is known.
std::optional<std::string> home_folder();

// An XDG base folder from given values (absent or empty means unset): `value`, the variable's text,
// when it is an absolute path (a relative one is invalid and ignored); else `under_home` below an
// absolute `home`; else "." (the working folder).
std::filesystem::path xdg_base(std::optional<std::string_view> value, std::optional<std::string_view> home,
    std::filesystem::path const& under_home);

// The program's data folder, $XDG_DATA_HOME (~/.local/share) then names::data_id, from the environment.
std::filesystem::path data_folder();

// The program's state folder, $XDG_STATE_HOME (~/.local/state) then names::data_id, from the environment.
std::filesystem::path state_folder();

} // namespace kolvex
