#pragma once
// JiraConfig: the user's Jira connection settings. The site address, e-mail, hourly rate and
// currency live in ~/.config/velmora/config.toml; the API token lives in the secret store. Nothing
// is cached: every caller loads anew, so a save is seen by the next load everywhere.
//
// Names: JiraConfig::remove is what the settings call "delete" (a keyword in C++).
//
// The file is written atomically (a temporary file renamed over it) with mode 0600, and never holds
// the token. A file from an older version that still carries "api_token" keeps working: the token
// is read from it when the secret store has none, and the next save moves it into the secret store
// and rewrites the file without it.

#include "common/result.hpp"
#include "jira/error.hpp"
#include "jira/secret_store.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex::jira {

// $HOME/.config/velmora/config.toml; the relative folder "~" stands for the home folder when it
// cannot be determined.
std::filesystem::path config_path();

// The secret-store key of the Jira API token.
inline constexpr std::string_view API_TOKEN_SECRET_KEY = "jira-api-token";

struct JiraConfig {
    std::string jira_base_url;
    std::string email;
    std::string api_token;
    std::optional<double> hourly_rate;
    std::optional<std::string> currency;

    bool operator==(JiraConfig const&) const = default;

    static Result<JiraConfig, JiraError> load(SecretStore&);
    static Result<void, JiraError> save(SecretStore&, std::string_view base_url, std::string_view email,
        std::string_view api_token, std::optional<double> hourly_rate, std::optional<std::string_view> currency);
    static Result<void, JiraError> remove(SecretStore&);
    static bool exists(SecretStore&);

    // The same against a given file (the functions above use config_path()).
    static Result<JiraConfig, JiraError> load_from(std::filesystem::path const&, SecretStore&);
    static Result<void, JiraError> save_to(std::filesystem::path const&, SecretStore&, std::string_view base_url,
        std::string_view email, std::string_view api_token, std::optional<double> hourly_rate,
        std::optional<std::string_view> currency);
    static Result<void, JiraError> remove_at(std::filesystem::path const&, SecretStore&);
};

// The Jira site and account a connection is for, as queued writes record it: the site address
// without trailing "/" and the login e-mail, both in lower case, joined by a line feed. Two
// connections with the same identity reach the same worklogs.
std::string site_identity(std::string_view base_url, std::string_view email);

// The identity of the stored connection, read from the settings file alone (the token is not
// needed, so the secret store is not asked); none when no settings can be read.
std::optional<std::string> stored_site_identity();
std::optional<std::string> stored_site_identity_at(std::filesystem::path const&);

// The written form of the settings file (exposed for tests): one key a line, TOML basic strings,
// the rate in its shortest decimal form.
std::string compose_config_text(std::string_view base_url, std::string_view email, std::optional<double> hourly_rate,
    std::optional<std::string_view> currency);

// A TOML basic string: quoted, with \" \\ and every control character escaped.
std::string toml_basic_string(std::string_view text);

// The shortest decimal text that reads back as `value`, never with an exponent, without a fraction
// when whole ("50", "37.5").
std::string toml_float(double value);

} // namespace kolvex::jira
