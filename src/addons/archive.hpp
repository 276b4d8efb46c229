#pragma once
// Unpacking an update archive (.tar.gz) without letting it write anywhere but its own folder.

#include "common/result.hpp"

#include <filesystem>
#include <span>
#include <string>

namespace kolvex::addons {

// Unpacks the archive into `target` (an empty folder). Every entry is checked before anything is
// written: absolute paths, ".." components, links (symbolic or hard) whose target leaves the
// folder or is absolute, and anything but files, folders and links are refused, and the whole
// archive with them; libarchive's own guards against writing through symbolic links and ".." are
// set as well (entries are written under the folder's real path, which is absolute, so its guard
// against absolute names stays off: the check above refuses those). Permissions keep only the
// read, write and execute bits; owners are not restored. On failure `target` may hold part of
// the archive: the caller removes it.
Result<void, std::string> unpack_tar_gz(std::span<std::uint8_t const> archive, std::filesystem::path const& target);

}
