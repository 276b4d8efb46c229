#include "jira/config.hpp"

#include "common/names.hpp"
#include "common/user_folders.hpp"
#include "jira/text.hpp"

#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace kolvex::jira {

namespace fs = std::filesystem;

namespace {

std::string system_message(int error) { return std::strerror(error) + std::string(" (os error ") + std::to_string(error) + ")"; }

// The whole file, or the errno that stopped reading it.
Result<std::string, int> read_file(fs::path const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return make_error(errno);
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            return make_error(error);
        }
        if (count == 0)
            break;
        text.append(buffer, std::size_t(count));
    }
    ::close(fd);
    return text;
}

// Writes `text` to a new file beside `path` (mode 0600), flushes it and renames it over `path`, so
// a reader sees the old file or the new one, never a part of either.
Result<void, int> write_file_atomically(fs::path const& path, std::string_view text)
{
    std::string temporary = path.string() + ".tmp-XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return make_error(errno);
    auto fail = [&](int error) -> Result<void, int> {
        ::close(fd);
        ::unlink(temporary.c_str());
        return make_error(error);
    };
    if (::fchmod(fd, 0600) != 0)
        return fail(errno);
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        written += std::size_t(count);
    }
    if (::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return make_error(error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return make_error(error);
    }
    return {};
}

std::string strip_trailing_slashes(std::string_view text)
{
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return std::string(text);
}

char const* type_name(toml::node const& node)
{
    switch (node.type()) {
    case toml::node_type::string:
        return "a string";
    case toml::node_type::integer:
        return "an integer";
    case toml::node_type::floating_point:
        return "a float";
    case toml::node_type::boolean:
        return "a boolean";
    case toml::node_type::table:
        return "a table";
    case toml::node_type::array:
        return "an array";
    default:
        return "a date or time";
    }
}

Result<std::optional<std::string>, std::string> optional_string(toml::table const& table, std::string_view key)
{
    toml::node const* node = table.get(key);
    if (!node)
        return std::optional<std::string>();
    if (auto const* value = node->as_string())
        return std::optional<std::string>(value->get());
    return make_error("invalid type: " + std::string(type_name(*node)) + ", expected a string for key `" + std::string(key) + "`");
}

Result<std::string, std::string> required_string(toml::table const& table, std::string_view key)
{
    auto value = TRY(optional_string(table, key));
    if (!value)
        return make_error("missing field `" + std::string(key) + "`");
    return *value;
}

Result<std::optional<double>, std::string> optional_number(toml::table const& table, std::string_view key)
{
    toml::node const* node = table.get(key);
    if (!node)
        return std::optional<double>();
    if (auto const* value = node->as_floating_point())
        return std::optional<double>(value->get());
    if (auto const* value = node->as_integer())
        return std::optional<double>(double(value->get()));
    return make_error("invalid type: " + std::string(type_name(*node)) + ", expected a float for key `" + std::string(key) + "`");
}

struct FileSettings {
    std::string jira_base_url;
    std::string email;
    std::optional<std::string> api_token;
    std::optional<double> hourly_rate;
    std::optional<std::string> currency;
};

Result<FileSettings, std::string> parse_settings(std::string const& text)
{
    toml::table table;
    try {
        table = toml::parse(text);
    } catch (toml::parse_error const& error) {
        auto const& where = error.source().begin;
        return make_error(std::string(error.description()) + " at line " + std::to_string(where.line) + " column "
            + std::to_string(where.column));
    } catch (std::exception const& error) {
        return make_error(std::string(error.what()));
    }
    FileSettings settings;
    settings.jira_base_url = TRY(required_string(table, "jira_base_url"));
    settings.email = TRY(required_string(table, "email"));
    settings.api_token = TRY(optional_string(table, "api_token"));
    settings.hourly_rate = TRY(optional_number(table, "hourly_rate"));
    settings.currency = TRY(optional_string(table, "currency"));
    return settings;
}

} // namespace

fs::path config_path()
{
    fs::path home = home_folder().value_or("~");
    return home / ".config" / names::config_folder / "config.toml";
}

std::string toml_basic_string(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string toml_float(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[512];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc())
        return "0";
    std::string text(buffer, end);
    // A whole value too large for a TOML integer would make the file unreadable: keep it a float.
    if (text.find('.') == std::string::npos && std::fabs(value) >= 9223372036854775808.0)
        text += ".0";
    return text;
}

std::string compose_config_text(std::string_view base_url, std::string_view email, std::optional<double> hourly_rate,
    std::optional<std::string_view> currency)
{
    std::string text;
    text += "jira_base_url = " + toml_basic_string(base_url) + "\n";
    text += "email = " + toml_basic_string(email) + "\n";
    if (hourly_rate)
        text += "hourly_rate = " + toml_float(*hourly_rate) + "\n";
    if (currency && !currency->empty())
        text += "currency = " + toml_basic_string(*currency) + "\n";
    return text;
}

std::string site_identity(std::string_view base_url, std::string_view email)
{
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    };
    return lower(strip_trailing_slashes(base_url)) + "\n" + lower(std::string(email));
}

std::optional<std::string> stored_site_identity_at(fs::path const& path)
{
    auto text = read_file(path);
    if (text.is_error() || !is_valid_utf8(*text))
        return std::nullopt;
    auto settings = parse_settings(*text);
    if (settings.is_error())
        return std::nullopt;
    return site_identity(settings->jira_base_url, settings->email);
}

std::optional<std::string> stored_site_identity() { return stored_site_identity_at(config_path()); }

Result<JiraConfig, JiraError> JiraConfig::load_from(fs::path const& path, SecretStore& secrets)
{
    auto text = read_file(path);
    if (text.is_error())
        return make_error(JiraError::config("Cannot read " + path.string() + ": " + system_message(text.error())));
    if (!is_valid_utf8(*text))
        return make_error(JiraError::config("Cannot read " + path.string() + ": stream did not contain valid UTF-8"));
    auto settings = parse_settings(*text);
    if (settings.is_error())
        return make_error(JiraError::config(settings.error()));

    JiraConfig config;
    config.jira_base_url = std::move(settings->jira_base_url);
    config.email = std::move(settings->email);
    config.hourly_rate = settings->hourly_rate;
    config.currency = std::move(settings->currency);

    auto stored = secrets.lookup(API_TOKEN_SECRET_KEY);
    if (stored.has_value() && stored->has_value()) {
        config.api_token = std::move(**stored);
    } else if (settings->api_token) {
        config.api_token = std::move(*settings->api_token);
    } else {
        std::string message = "missing field `api_token`: no API token in the secret store or the settings file";
        if (stored.is_error())
            message += " (" + stored.error() + ")";
        return make_error(JiraError::config(std::move(message)));
    }
    return config;
}

Result<void, JiraError> JiraConfig::save_to(fs::path const& path, SecretStore& secrets, std::string_view base_url,
    std::string_view email, std::string_view api_token, std::optional<double> hourly_rate,
    std::optional<std::string_view> currency)
{
    std::error_code error;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), error);
        if (error)
            return make_error(JiraError::config("Cannot create config dir: " + error.message()));
    }
    if (auto stored = secrets.store(API_TOKEN_SECRET_KEY, "Velmora Jira API token", api_token); stored.is_error())
        return make_error(JiraError::config("Cannot store the Jira API token: " + stored.error()));
    std::string text = compose_config_text(strip_trailing_slashes(base_url), email, hourly_rate, currency);
    if (auto written = write_file_atomically(path, text); written.is_error())
        return make_error(JiraError::config("Cannot write config: " + system_message(written.error())));
    return {};
}

Result<void, JiraError> JiraConfig::remove_at(fs::path const& path, SecretStore& secrets)
{
    if (auto cleared = secrets.clear(API_TOKEN_SECRET_KEY); cleared.is_error())
        return make_error(JiraError::config("Cannot remove the Jira API token: " + cleared.error()));
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return {};
    if (::unlink(path.c_str()) != 0)
        return make_error(JiraError::config("Cannot delete config: " + system_message(errno)));
    return {};
}

Result<JiraConfig, JiraError> JiraConfig::load(SecretStore& secrets) { return load_from(config_path(), secrets); }

Result<void, JiraError> JiraConfig::save(SecretStore& secrets, std::string_view base_url, std::string_view email,
    std::string_view api_token, std::optional<double> hourly_rate, std::optional<std::string_view> currency)
{
    return save_to(config_path(), secrets, base_url, email, api_token, hourly_rate, currency);
}

Result<void, JiraError> JiraConfig::remove(SecretStore& secrets) { return remove_at(config_path(), secrets); }

bool JiraConfig::exists(SecretStore& secrets) { return load(secrets).has_value(); }

} // namespace kolvex::jira
