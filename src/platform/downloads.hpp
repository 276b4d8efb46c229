#pragma once
// Files the pages download (the reports' workbook): saved into the user's download folder under the
// base name the page suggested, never over an existing file, and the outcome told to the page.
//
// Without a handler the web view would save under the suggested name and fail when that file
// already exists, so a second export of the same month would be lost while the page believed it
// had landed.

#include "common/result.hpp"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kolvex::platform {

// The last path component of a suggested name, with control characters removed and blanks trimmed;
// "download" when nothing usable is left ("", ".", "..", "a/").
std::string download_base_name(std::string_view suggested);

// "name.ext", then "name (1).ext", "name (2).ext"... the first one `taken` does not claim. A name
// starting with a dot has no extension ("name" part ".hidden").
std::string numbered_name(std::string_view base, int number);

// Creates the first free numbered name of `base` in `dir` exclusively (O_EXCL, so two downloads at
// once never share a file) and answers its path; the empty file then holds the name until the
// download writes it. Gives up with the error text after 10,000 names or on any error but "exists".
Result<std::filesystem::path, std::string> reserve_download_path(std::filesystem::path const& dir, std::string_view base);

// The user's download folder (XDG_DOWNLOAD_DIR; without one, ~/Downloads), created when missing.
Result<std::filesystem::path, std::string> download_directory();

struct DownloadOutcome {
    // The name the page suggested, as it gave it; the page matches the outcome on it.
    std::string suggested_name;
    bool ok = false;
    // The file written, when ok.
    std::string path;
    // Why it failed, when not ok.
    std::string error;
};

// Takes over every download of the context: each is saved into `directory()` under a reserved free
// name, and `report` hears how it ended (on the main thread).
void handle_downloads(WebKitWebContext* context, std::function<Result<std::filesystem::path, std::string>()> directory,
    std::function<void(DownloadOutcome const&)> report);

}
