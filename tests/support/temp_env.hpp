#pragma once
// Temporary folders and environment for tests: nothing a test writes reaches the real home folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
// `prefix` names it, so that a folder left by a killed run says whose it was.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "kolvex-test");
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Sets (or with no value unsets) one environment variable and restores the old value at the end.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A temporary home folder: HOME, XDG_DATA_HOME and XDG_CONFIG_HOME point into it, so the Jira
// settings file and the store land there.
class TempHome {
public:
    TempHome();
    std::filesystem::path const& home() const { return m_dir.path(); }
    std::filesystem::path data_home() const { return m_dir.path() / ".local" / "share"; }
    std::filesystem::path config_home() const { return m_dir.path() / ".config"; }

private:
    TempDir m_dir;
    ScopedEnv m_home;
    ScopedEnv m_data;
    ScopedEnv m_config;
};

// The whole content of a file (empty when it cannot be read).
std::string read_text(std::filesystem::path const& path);

} // namespace kolvex::testing
