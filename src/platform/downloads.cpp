/*
 * Takes each download of a web context from its start to a reported end. When one starts it gets
 * its own state object; choosing the destination reserves a file name by creating an empty file, a
 * failure is noted in the state, and the finish handler alone reports. WebKit signals the finish
 * after a failure too, so each outcome passes through that one place. The naming functions above
 * the handlers hold no state.
 */
#include "platform/downloads.hpp"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace kolvex::platform {

std::string download_base_name(std::string_view suggested)
{
    // Only what follows the last separator counts: a page never picks the folder.
    auto const slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos)
        suggested.remove_prefix(slash + 1);
    std::string name;
    for (char c : suggested) {
        // Where char is signed, the bytes of non-ASCII UTF-8 letters are negative and would pass
        // as control characters; the cast keeps them in the name.
        auto const byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            continue;
        name.push_back(c);
    }
    auto const first = name.find_first_not_of(' ');
    auto const last = name.find_last_not_of(' ');
    // "  a b " has its first non-blank at 2 and its last at 4, so three characters, "a b", remain.
    // A name of blanks only has no such position and becomes empty.
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    // Tested after the trimming, so " .. " is caught too; "." and ".." would name folders, not a
    // file.
    if (name.empty() || name == "." || name == "..")
        return "download";
    return name;
}

std::string numbered_name(std::string_view base, int number)
{
    if (number <= 0)
        return std::string(base);
    // "report.xlsx" with number 2 splits at 6 and gives "report (2).xlsx"; "archive.tar.gz" splits
    // at its last dot and gives "archive.tar (2).gz".
    auto dot = base.rfind('.');
    // With the split moved to the end the extension part is empty, so ".hidden" becomes ".hidden
    // (1)".
    if (dot == 0 || dot == std::string_view::npos)
        dot = base.size();
    return std::string(base.substr(0, dot)) + " (" + std::to_string(number) + ")" + std::string(base.substr(dot));
}

Result<std::filesystem::path, std::string> reserve_download_path(std::filesystem::path const& dir, std::string_view base)
{
    for (int number = 0; number < 10'000; ++number) {
        auto path = dir / numbered_name(base, number);
        // Testing for the file and creating it are one step here; a separate check would leave a
        // gap in which another download could take the same name.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // Only the file's existence matters, so the descriptor is closed at once.
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Other errors, such as a missing permission or a full disk, would come back for each
        // number, so trying on is pointless.
        if (errno != EEXIST)
            return make_error(std::string("cannot create ") + path.string() + ": " + std::strerror(errno));
    }
    return make_error(std::string("no free file name for ") + std::string(base) + " in " + dir.string());
}

Result<std::filesystem::path, std::string> download_directory()
{
    char const* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::filesystem::path dir = special && *special ? std::filesystem::path(special) : std::filesystem::path(g_get_home_dir()) / "Downloads";
    std::error_code error;
    // A folder that already exists is not an error, and the error_code form returns failures as
    // text instead of throwing.
    std::filesystem::create_directories(dir, error);
    if (error)
        return make_error("cannot create the download folder " + dir.string() + ": " + error.message());
    return dir;
}

namespace {

// Holds copies of both functions, so a running download does not depend on the Handlers object. An
// empty `reserved` means that no file was created for it.
struct DownloadState {
    std::function<Result<std::filesystem::path, std::string>()> directory;
    std::function<void(DownloadOutcome const&)> report;
    std::string suggested_name;
    std::filesystem::path reserved;
    std::string error;
    bool failed = false;
};

gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer data)
{
    auto* state = static_cast<DownloadState*>(data);
    state->suggested_name = suggested ? suggested : "";
    auto dir = state->directory();
    Result<std::filesystem::path, std::string> path = dir.has_value()
        ? reserve_download_path(dir.value(), download_base_name(state->suggested_name))
        : Result<std::filesystem::path, std::string>(make_error(dir.error()));
    if (path.is_error()) {
        // Stored before the cancel, so that download_failed finds a reason already there and does
        // not replace it with the general cancel message.
        state->error = path.error();
        webkit_download_cancel(download);
        return TRUE;
    }
    state->reserved = path.value();
    // The empty file made above holds the name; the download writes into it.
    webkit_download_set_allow_overwrite(download, TRUE);
    // WebKit is given a URI here, not a path, so the blank in "report (1).xlsx" has to be escaped
    // as %20.
    gchar* uri = g_filename_to_uri(state->reserved.c_str(), nullptr, nullptr);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    // TRUE tells WebKit that the destination is settled and stops its default handler.
    return TRUE;
}

void download_failed(WebKitDownload*, GError* error, gpointer data)
{
    auto* state = static_cast<DownloadState*>(data);
    state->failed = true;
    // The first reason wins: a folder or naming error says more than the cancellation it caused.
    if (state->error.empty())
        state->error = error && error->message ? error->message : "the download failed";
}

void download_finished(WebKitDownload*, gpointer data)
{
    auto* state = static_cast<DownloadState*>(data);
    DownloadOutcome outcome;
    outcome.suggested_name = state->suggested_name;
    // A download that ended without a reserved file counts as failed even if no failure was
    // signalled.
    if (state->failed || state->reserved.empty()) {
        if (!state->reserved.empty()) {
            // The name was reserved for this download only: nothing else may have written there.
            std::error_code ignored;
            // If the empty or partial file cannot be removed, the download is reported with its
            // own error all the same.
            std::filesystem::remove(state->reserved, ignored);
        }
        outcome.error = state->error.empty() ? "the download failed" : state->error;
        spdlog::error("shell: a download of {} failed: {}", state->suggested_name, outcome.error);
    } else {
        outcome.ok = true;
        outcome.path = state->reserved.string();
        spdlog::info("shell: a download was saved as {}", outcome.path);
    }
    if (state->report)
        state->report(outcome);
}

struct Handlers {
    std::function<Result<std::filesystem::path, std::string>()> directory;
    std::function<void(DownloadOutcome const&)> report;
};

void delete_state(gpointer p)
{
    delete static_cast<DownloadState*>(p);
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer data)
{
    auto* handlers = static_cast<Handlers*>(data);
    // The values follow the order of the fields in DownloadState, so a new field has to be added
    // in both places.
    auto* state = new DownloadState { handlers->directory, handlers->report, {}, {}, {}, false };
    // The state lives exactly as long as the download.
    g_object_set_data_full(G_OBJECT(download), "kolvex-download", state, delete_state);
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), state);
    g_signal_connect(download, "failed", G_CALLBACK(download_failed), state);
    g_signal_connect(download, "finished", G_CALLBACK(download_finished), state);
}

}

void handle_downloads(WebKitWebContext* context, std::function<Result<std::filesystem::path, std::string>()> directory,
    std::function<void(DownloadOutcome const&)> report)
{
    // One object serves all downloads of the context; GLib deletes it through the closure's notify
    // function when the handler is disconnected or the context goes away.
    auto* handlers = new Handlers { std::move(directory), std::move(report) };
    g_signal_connect_data(
        context, "download-started", G_CALLBACK(download_started), handlers,
        [](gpointer p, GClosure*) { delete static_cast<Handlers*>(p); }, GConnectFlags {});
}

}
