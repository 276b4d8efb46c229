#pragma once
// Self-update: the manifest from the update server over HTTPS, only a version newer than the
// running one, the archive downloaded with a size cap, its minisign signature checked over the
// exact bytes before anything is unpacked, the .tar.gz unpacked safely into a sibling folder of the
// installation, its layout checked, and the two folders swapped by one rename. An installation
// the user cannot write (a system package) is left to the system's package manager.
//
// The calls block (network, disk); the add-on layer runs them off the main thread, one at a time.

#include "addons/update_manifest.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/version.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace kolvex::addons {

inline constexpr std::string_view system_managed_text = "updates for this installation are managed by the system package manager";

struct UpdaterOptions {
    // The manifest's address (https) and the public key archives must be signed with: build
    // settings. An empty endpoint means this build has no updates.
    std::string endpoint {};
    std::string public_key {};
    std::string current_version = std::string(app_version);
    // The folder the program runs from, and the program's file name in it: an archive must hold
    // that file, executable, at its top.
    std::filesystem::path install_dir {};
    std::string program_name = "kolvex";
    std::size_t max_download = 256u << 20;
    // Trust these certificates instead of the system's (tests only).
    std::optional<std::filesystem::path> ca_file {};
    std::chrono::milliseconds connect_timeout { 15000 };
};

// Download progress as the pages hear it: {"event":"Started","contentLength":n|null},
// {"event":"Progress","chunkLength":n}, {"event":"Finished"}.
using UpdateProgress = std::function<void(Json const&)>;

class Updater {
public:
    explicit Updater(UpdaterOptions);

    // The newer update the server offers, or none when this version is current.
    Result<std::optional<UpdateManifest>, std::string> check();
    // Downloads the update found by the last check (checking first when there was none) and
    // verifies its signature; the verified archive is kept for install().
    Result<void, std::string> download(UpdateProgress const& progress);
    // Unpacks the downloaded archive next to the installation and swaps it in.
    Result<void, std::string> install();
    Result<void, std::string> download_and_install(UpdateProgress const& progress);

    // Makes a running transfer fail at once (the program is ending). Any thread.
    void cancel() { m_cancelled = true; }

    // The page's view of an update: {version, currentVersion, notes, date}.
    Json describe(UpdateManifest const&) const;

private:
    Result<std::string, std::string> fetch(std::string const& url, std::size_t limit, UpdateProgress const* progress);

    UpdaterOptions m_options;
    std::mutex m_mutex;
    std::optional<UpdateManifest> m_found;
    std::optional<std::string> m_archive; // verified bytes
    std::atomic<bool> m_cancelled { false };
};

// The folder's swap partner: unpacks `archive` into a new sibling of `install_dir`, checks that it
// holds `program_name` as an executable file, and exchanges the two folders in one rename; the old
// content is then removed. Exposed for tests.
Result<void, std::string> install_archive(std::string const& archive, std::filesystem::path const& install_dir,
    std::string const& program_name);

}
