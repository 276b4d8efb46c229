/*
 * Finds the running program's file and replaces the process image with execv, after marking the
 * inherited descriptors close-on-exec. Marking instead of closing means they stay open if the exec
 * fails and the caller gets the error back.
 */
#include "addons/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kolvex::addons {

namespace {

// Marks every descriptor from 3 up close-on-exec. close_range where the kernel has it (5.11),
// else one by one from procfs's list.
void close_on_exec_all()
{
    if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return;
    int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        int fd = std::atoi(entry->d_name);
        // The entries "." and ".." turn into 0 and are passed over with the standard streams; the
        // listing's own descriptor is closed below.
        if (fd > 2 && fd != own) {
            int flags = fcntl(fd, F_GETFD);
            if (flags >= 0)
                fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
    closedir(dir);
}

}

std::filesystem::path own_executable()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

Result<void, std::string> exec_again(std::filesystem::path const& program, std::vector<std::string> const& argv)
{
    if (program.empty())
        return make_error(std::string("the program's own file is unknown"));
    std::vector<char*> args;
    for (auto const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    // execv needs a null pointer at the end of the list. The other pointers lead into `argv`,
    // which must stay unchanged until the call.
    args.push_back(nullptr);
    close_on_exec_all();
    execv(program.c_str(), args.data());
    return make_error("cannot start the program again: " + std::string(std::strerror(errno)));
}

}
