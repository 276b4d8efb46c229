#pragma once
// Starting the program again in place (the process add-on's restart, after an update).

#include "common/result.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace kolvex::addons {

// The program's own file as the system knows it now (procfs's self-exe link), read at start: after
// an update has swapped the installation, the same path holds the new program.
std::filesystem::path own_executable();

// Replaces the process with `program` run with `argv`: every descriptor above standard error is
// closed on the way (the store, the session bus, listening sockets), so the new process starts
// clean and can bind what this one held. Returns only on failure.
Result<void, std::string> exec_again(std::filesystem::path const& program, std::vector<std::string> const& argv);

}
