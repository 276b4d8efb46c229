/*
 * Reads and replaces whole files through plain POSIX calls, turning errno into a text that names
 * the failed step. Interrupted calls are retried and short writes are continued. Error paths in
 * the atomic write remove the temporary file, so up to the rename the old file stays as it was.
 */
#include "addons/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kolvex::addons {

namespace {

std::string os_error(char const* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

}

Result<std::optional<std::string>, std::string> read_file(std::filesystem::path const& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is an ordinary answer, not an error, so callers can tell "nothing yet"
        // from "cannot read".
        if (errno == ENOENT)
            return std::optional<std::string>();
        return make_error(os_error("open"));
    }
    std::string bytes;
    char buffer[65536];
    while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            auto error = os_error("read");
            close(fd);
            return make_error(error);
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return std::optional<std::string>(std::move(bytes));
}

Result<void, std::string> write_file_atomically(std::filesystem::path const& path, std::string_view bytes)
{
    // The temporary file must be in the same folder, since rename cannot replace a file across
    // file systems.
    std::string temp = (path.parent_path() / ".kolvex-write-XXXXXX").string();
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return make_error(os_error("create a temporary file"));
    // The error text is built first because close and unlink may overwrite errno.
    auto fail = [&](char const* what) -> Result<void, std::string> {
        auto error = os_error(what);
        close(fd);
        unlink(name.data());
        return make_error(error);
    };
    if (fchmod(fd, 0600) != 0)
        return fail("chmod");
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail("write");
        done += static_cast<std::size_t>(n);
    }
    // The content must be on disk before the rename, or a crash could leave the new name pointing
    // at incomplete data.
    if (fsync(fd) != 0)
        return fail("fsync");
    // `fail` is not used from here on: it would close the descriptor a second time.
    if (close(fd) != 0) {
        auto error = os_error("close");
        unlink(name.data());
        return make_error(error);
    }
    if (rename(name.data(), path.c_str()) != 0) {
        auto error = os_error("rename");
        unlink(name.data());
        return make_error(error);
    }
    // The rename itself reaches the disk with the folder's entry.
    int dir = open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return {};
}

Result<void, std::string> make_private_dir(std::filesystem::path const& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return make_error("cannot make " + dir.string() + ": " + ec.message());
    // This also tightens a folder that already existed; newly made parents keep their default
    // mode.
    if (chmod(dir.c_str(), 0700) != 0)
        return make_error(os_error("chmod"));
    return {};
}

}
