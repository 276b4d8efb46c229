#include "telemetry/dsn.hpp"

namespace kolvex::telemetry {

namespace {

bool is_key_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_host_char(char c)
{
    return is_key_char(c) || c == '.';
}

bool all_of(std::string_view text, bool (*test)(char))
{
    for (char c : text) {
        if (!test(c))
            return false;
    }
    return true;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

}

std::string Dsn::envelope_url() const
{
    return scheme + "://" + host + (port.empty() ? "" : ":" + port) + path + "api/" + project_id + "/envelope/";
}

std::string Dsn::auth_header(std::string_view client) const
{
    return "Sentry sentry_version=7, sentry_client=" + std::string(client) + ", sentry_key=" + public_key;
}

Result<Dsn, std::string> parse_dsn(std::string_view text)
{
    Dsn dsn;
    auto scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos)
        return make_error(std::string("not an address (scheme://key@host/project)"));
    dsn.scheme = std::string(text.substr(0, scheme_end));
    if (dsn.scheme != "http" && dsn.scheme != "https")
        return make_error(std::string("the address must be http or https"));
    std::string_view rest = text.substr(scheme_end + 3);

    auto at = rest.find('@');
    auto first_slash = rest.find('/');
    if (at == std::string_view::npos || (first_slash != std::string_view::npos && at > first_slash))
        return make_error(std::string("the address has no public key"));
    std::string_view key = rest.substr(0, at);
    // A secret key after a colon is accepted by the protocol but never sent.
    key = key.substr(0, key.find(':'));
    if (key.empty() || !all_of(key, is_key_char))
        return make_error(std::string("the address has no valid public key"));
    dsn.public_key = std::string(key);
    rest.remove_prefix(at + 1);

    auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return make_error(std::string("the address has no project id"));
    std::string_view authority = rest.substr(0, slash);
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return make_error(std::string("the address has an invalid host"));
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return make_error(std::string("the address has an invalid host"));
            port = after.substr(1);
        }
        if (host.size() < 3 || !all_of(host.substr(1, host.size() - 2), [](char c) { return is_key_char(c) || c == ':' || c == '.'; }))
            return make_error(std::string("the address has an invalid host"));
    } else {
        auto colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (host.empty() || !all_of(host, is_host_char))
            return make_error(std::string("the address has an invalid host"));
    }
    if (authority.find(':') != std::string_view::npos && !authority.starts_with('[') && port.empty())
        return make_error(std::string("the address has an invalid port"));
    if (!port.empty()) {
        if (port.size() > 5 || !all_of(port, is_digit) || std::stoi(std::string(port)) == 0 || std::stoi(std::string(port)) > 65535)
            return make_error(std::string("the address has an invalid port"));
    }
    dsn.host = std::string(host);
    dsn.port = std::string(port);

    std::string_view path = rest.substr(slash);
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto last = path.rfind('/');
    std::string_view project = path.substr(last + 1);
    if (project.empty() || !all_of(project, is_digit))
        return make_error(std::string("the address has no numeric project id"));
    std::string_view prefix = path.substr(0, last + 1);
    if (!all_of(prefix, [](char c) { return is_host_char(c) || c == '/'; }))
        return make_error(std::string("the address has an invalid path"));
    dsn.path = std::string(prefix);
    dsn.project_id = std::string(project);
    return dsn;
}

}
