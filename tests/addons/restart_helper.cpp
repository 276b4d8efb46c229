// kolvex-restart-helper: holds what a running program holds (a listening loopback socket and an
// open file, neither marked close-on-exec), then starts itself again as the process add-on's
// restart does. The second run binds the same port and lists its descriptors:
//   first          bind, then exec_again(own file, "second", port)
//   second PORT    prints "bound PORT" when the port is free again, then "descriptors N" (above 2)

#include "addons/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

int bind_loopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}

int main(int argc, char** argv)
{
    std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "first") {
        int fd = bind_loopback(0);
        if (fd < 0)
            return 2;
        sockaddr_in address {};
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        (void)open("/dev/null", O_RDONLY);
        auto failed = kolvex::addons::exec_again(kolvex::addons::own_executable(),
            { argv[0], "second", std::to_string(ntohs(address.sin_port)) });
        std::fprintf(stderr, "%s\n", failed.error().c_str());
        return 3;
    }
    if (mode == "second" && argc > 2) {
        int port = std::atoi(argv[2]);
        std::printf(bind_loopback(port) >= 0 ? "bound %d\n" : "busy %d\n", port);
        int count = 0;
        for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            if (std::atoi(entry.path().filename().c_str()) <= 2)
                continue;
            // Under a moved clock (scripts/at-local-time) the clock library opens its shared memory
            // in every process it is loaded in: this run's own, not inherited.
            std::error_code unreadable;
            if (std::filesystem::read_symlink(entry.path(), unreadable).string().starts_with("/dev/shm/faketime_shm"))
                continue;
            ++count;
        }
        // The listing's own descriptor and the socket just bound are this run's.
        std::printf("descriptors %d\n", count - 2);
        return 0;
    }
    return 64;
}
