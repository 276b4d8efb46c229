#pragma once
// File helpers of the add-ons: whole-file reads, atomic replacement and private folders.

#include "common/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex::addons {

// The file's bytes; none when it does not exist.
Result<std::optional<std::string>, std::string> read_file(std::filesystem::path const& path);

// Replaces `path` with `bytes` so that a reader sees the old or the new content, never a mix, even
// across a crash: a temporary file beside it (mode 0600), fsync, rename over, fsync the folder.
Result<void, std::string> write_file_atomically(std::filesystem::path const& path, std::string_view bytes);

// Makes the folder (and its parents) when missing, and gives it mode 0700.
Result<void, std::string> make_private_dir(std::filesystem::path const& dir);

}
