/*
 * Works out the user's folders from the environment, with the account database as the fallback for
 * the home folder. The data and state functions hand their variable and default subfolder to one
 * helper, which gathers the inputs and leaves the choice to xdg_base; that reads no environment,
 * so its result depends on its arguments alone.
 */
#include "common/user_folders.hpp"

#include "common/names.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kolvex {

namespace {

std::optional<std::string_view> env(char const* name)
{
    char const* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string_view(value);
}

std::optional<std::string> account_home()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // A missing entry returns 0 with found left null, so both are tested. The strings of entry lie
    // in buffer, hence the copy returned.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir
        || !*found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

std::filesystem::path xdg_folder(char const* variable, std::filesystem::path const& under_home)
{
    auto home = home_folder();
    auto base = xdg_base(env(variable), home ? std::optional<std::string_view>(*home) : std::nullopt, under_home);
    return base / names::data_id;
}

bool absolute(std::optional<std::string_view> path) { return path && !path->empty() && path->front() == '/'; }

} // namespace

std::optional<std::string> home_folder()
{
    if (auto home = env("HOME"))
        return std::string(*home);
    return account_home();
}

std::filesystem::path xdg_base(std::optional<std::string_view> value, std::optional<std::string_view> home,
    std::filesystem::path const& under_home)
{
    // With a value of "data" and a home of "/home/u", the relative value is passed over and the
    // result is "/home/u/.local/share".
    if (absolute(value))
        return std::filesystem::path(*value);
    if (absolute(home))
        return std::filesystem::path(*home) / under_home;
    return ".";
}

std::filesystem::path data_folder() { return xdg_folder("XDG_DATA_HOME", std::filesystem::path(".local") / "share"); }

std::filesystem::path state_folder() { return xdg_folder("XDG_STATE_HOME", std::filesystem::path(".local") / "state"); }

} // namespace kolvex
