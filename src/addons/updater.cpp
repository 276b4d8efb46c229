/*
 * Finds, downloads, verifies and installs an update, each step leaving its result for the next.
 * check() stores a newer manifest in m_found, download() turns it into verified bytes in
 * m_archive, and install() uses those up and hands them to install_archive(), which swaps the
 * folders. m_mutex guards these two members only and is not held during transfers or disk work.
 * Both the manifest and the archive come through fetch(), which holds the whole body in memory up
 * to a limit and can be stopped by cancel().
 */
#include "addons/updater.hpp"

#include "addons/archive.hpp"
#include "addons/minisign.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kolvex::addons {

namespace {

// The state of one fetch(), shared with libcurl's callbacks through a raw pointer, so it must
// outlive curl_easy_perform(). The curl handle is kept so that take_bytes() can ask for the
// content length.
struct Transfer {
    std::string body;
    std::size_t limit = 0;
    bool too_large = false;
    bool started = false;
    UpdateProgress const* progress = nullptr;
    std::atomic<bool> const* cancelled = nullptr;
    CURL* curl = nullptr;
};

std::size_t take_bytes(char* data, std::size_t size, std::size_t count, void* target)
{
    auto* transfer = static_cast<Transfer*>(target);
    std::size_t bytes = size * count;
    // Checked before appending, so the body never grows past the limit even when the server
    // announced no length. Returning 0 for a non-empty chunk makes libcurl abort with a write
    // error; too_large lets fetch() tell this case from other failures.
    if (transfer->body.size() + bytes > transfer->limit) {
        transfer->too_large = true;
        return 0;
    }
    // The pointer is null for the manifest fetch, and the function behind it may be empty; both
    // mean that nobody listens.
    if (transfer->progress && *transfer->progress) {
        if (!transfer->started) {
            transfer->started = true;
            // libcurl answers -1 when the length is unknown, which the pages receive as null.
            curl_off_t length = -1;
            curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            (*transfer->progress)(Json { { "event", "Started" }, { "contentLength", length >= 0 ? Json(length) : Json() } });
        }
        (*transfer->progress)(Json { { "event", "Progress" }, { "chunkLength", bytes } });
    }
    transfer->body.append(data, bytes);
    return bytes;
}

int keep_going(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(target);
    // A non-zero answer makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK. The flag is
    // not set back in this class, so later fetches are cancelled as well.
    return transfer->cancelled->load() ? 1 : 0;
}

// A view without a copy: the string must stay alive and unchanged while the span is used.
std::span<std::uint8_t const> bytes_of(std::string const& text)
{
    return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
}

}

Updater::Updater(UpdaterOptions options)
    : m_options(std::move(options))
{
}

Json Updater::describe(UpdateManifest const& manifest) const
{
    return Json { { "version", manifest.version }, { "currentVersion", m_options.current_version },
        { "notes", manifest.notes ? Json(*manifest.notes) : Json() }, { "date", manifest.pub_date ? Json(*manifest.pub_date) : Json() } };
}

Result<std::string, std::string> Updater::fetch(std::string const& url, std::size_t limit, UpdateProgress const* progress)
{
    if (!url.starts_with("https://"))
        return make_error(std::string("updates are fetched over https only"));
    CURL* curl = curl_easy_init();
    if (!curl)
        return make_error(std::string("the update cannot be fetched: no HTTP client"));
    Transfer transfer;
    transfer.limit = limit;
    transfer.progress = progress;
    transfer.cancelled = &m_cancelled;
    transfer.curl = curl;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are held to https too, since the check of the address above covers only the first
    // hop.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals for timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connect_timeout.count()));
    // A stalled server: less than 1 byte/s for 60 s ends the transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    // Refuses at once when the announced length is over the limit; take_bytes() covers the bodies
    // whose length is not known beforehand.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_bytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Progress callbacks are off by default; without this line keep_going() would not run and
    // cancel() would have no effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, keep_going);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, ("kolvex/" + m_options.current_version).c_str());
    if (m_options.ca_file)
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_options.ca_file->c_str());
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // Tested before the general error, because an abort by take_bytes() would otherwise be
    // reported as an unreachable server. The shift turns bytes into MiB: 268435456 >> 20 is 256.
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return make_error("the update is larger than " + std::to_string(limit >> 20) + " MiB");
    if (code == CURLE_ABORTED_BY_CALLBACK)
        return make_error(std::string("the update was cancelled"));
    if (code != CURLE_OK)
        return make_error("the update server cannot be reached: " + std::string(curl_easy_strerror(code)));
    if (status != 200)
        return make_error("the update server answered HTTP " + std::to_string(status));
    return std::move(transfer.body);
}

Result<std::optional<UpdateManifest>, std::string> Updater::check()
{
    if (m_options.endpoint.empty())
        return make_error(std::string("this build has no update server"));
    auto body = fetch(m_options.endpoint, 1u << 20, nullptr);
    if (body.is_error())
        return make_error(body.error());
    auto manifest = parse_update_manifest(body.value());
    if (manifest.is_error())
        return make_error(manifest.error());
    auto offered = parse_version(manifest.value().version);
    auto running = parse_version(m_options.current_version);
    // Taken only after the fetch, so a slow server does not block other users of the state.
    std::lock_guard lock(m_mutex);
    // A running version that cannot be parsed also counts as having no update. Equal and older
    // offers forget an earlier find.
    if (!offered || !running || compare_versions(*offered, *running) <= 0) {
        m_found.reset();
        return std::optional<UpdateManifest>();
    }
    m_found = manifest.value();
    // An archive downloaded earlier may belong to another manifest, so it must be downloaded
    // again.
    m_archive.reset();
    return std::optional<UpdateManifest>(manifest.release_value());
}

Result<void, std::string> Updater::download(UpdateProgress const& progress)
{
    std::optional<UpdateManifest> found;
    {
        std::lock_guard lock(m_mutex);
        // Copied so that the lock is free again before check(), which takes the same non-recursive
        // mutex and would deadlock.
        found = m_found;
    }
    if (!found) {
        auto checked = check();
        if (checked.is_error())
            return make_error(checked.error());
        if (!checked.value())
            return make_error("no update is available: " + m_options.current_version + " is current");
        found = checked.value();
    }
    // The key and the signature are read before the download, so a bad one costs no transfer.
    auto key = parse_minisign_key(m_options.public_key);
    if (key.is_error())
        return make_error(key.error());
    auto signature = parse_minisign_signature(found->signature);
    if (signature.is_error())
        return make_error(signature.error());
    auto archive = fetch(found->url, m_options.max_download, &progress);
    if (archive.is_error())
        return make_error(archive.error());
    // Sent when the transfer ends, before the signature is checked: download() can still fail
    // after the pages hear it.
    if (progress)
        progress(Json { { "event", "Finished" } });
    // Nothing is stored unless this succeeds, which keeps the rule that m_archive holds verified
    // bytes only.
    if (auto verified = verify_minisign(key.value(), signature.value(), bytes_of(archive.value())); verified.is_error())
        return make_error(verified.error());
    std::lock_guard lock(m_mutex);
    m_archive = archive.release_value();
    return {};
}

Result<void, std::string> Updater::install()
{
    std::optional<std::string> archive;
    {
        std::lock_guard lock(m_mutex);
        archive = std::move(m_archive);
        // A moved-from optional still counts as filled, so it is emptied explicitly. The archive
        // is used up even if installing fails; another try needs a new download, for which m_found
        // is still there.
        m_archive.reset();
    }
    if (!archive)
        return make_error(std::string("no update has been downloaded"));
    auto installed = install_archive(*archive, m_options.install_dir, m_options.program_name);
    if (installed.has_value()) {
        std::lock_guard lock(m_mutex);
        m_found.reset();
    }
    return installed;
}

Result<void, std::string> Updater::download_and_install(UpdateProgress const& progress)
{
    if (auto downloaded = download(progress); downloaded.is_error())
        return downloaded;
    return install();
}

Result<void, std::string> install_archive(std::string const& archive, std::filesystem::path const& install_dir,
    std::string const& program_name)
{
    std::error_code ec;
    // Symbolic links are resolved first, so that the parent and the swap concern the real folder
    // and not a link to it.
    auto folder = std::filesystem::weakly_canonical(install_dir, ec);
    if (ec || folder.empty() || !std::filesystem::is_directory(folder, ec))
        return make_error(std::string("the installation folder cannot be found"));
    auto parent = folder.parent_path();
    // Swapping needs both the folder and its parent; without them the system owns this copy.
    if (access(folder.c_str(), W_OK) != 0 || access(parent.c_str(), W_OK) != 0)
        return make_error(std::string(system_managed_text));

    // A sibling of the installation, because a rename cannot cross file systems. For "/opt/app"
    // the template is "/opt/.app.update-XXXXXX".
    std::string staging_template = (parent / ("." + folder.filename().string() + ".update-XXXXXX")).string();
    // mkdtemp() writes the final name over the X's, so it needs a writable buffer ending in a null
    // byte.
    std::vector<char> staging_name(staging_template.begin(), staging_template.end());
    staging_name.push_back('\0');
    if (!mkdtemp(staging_name.data()))
        return make_error("cannot prepare the update: " + std::string(std::strerror(errno)));
    std::filesystem::path staging(staging_name.data());
    auto give_up = [&](std::string message) -> Result<void, std::string> {
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
        return make_error(std::move(message));
    };
    // mkdtemp() makes the folder 0700. It becomes the installation folder after the swap, and
    // other users could not enter it with that mode.
    chmod(staging.c_str(), 0755);
    if (auto unpacked = unpack_tar_gz(bytes_of(archive), staging); unpacked.is_error())
        return give_up(unpacked.error());
    auto program = staging / program_name;
    struct stat info { };
    // lstat() does not follow links, so a symbolic link under the program's name is refused, as is
    // a file its owner cannot execute.
    if (lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !(info.st_mode & S_IXUSR))
        return give_up("the update archive does not hold the program " + program_name + " at its top");
    // The exchange is atomic: the installation path holds either the old folder or the new one and
    // is at no moment missing. Up to here a failure leaves the installation untouched.
    if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0)
        return give_up("cannot swap the update in: " + std::string(std::strerror(errno)));
    // The staging name now holds the old version.
    std::filesystem::remove_all(staging, ec);
    // A failed removal of the old version is not reported, since the new one is already in place.
    return {};
}

}
