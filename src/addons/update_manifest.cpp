/*
 * Turns the text of an update manifest into the one entry this platform can install, and puts
 * version numbers in order. parse_update_manifest() accepts a version only if parse_version() can
 * read it, and stops at the first required field that is missing or malformed, so a manifest it
 * returns has a signature and an https address. compare_versions() works on the parsed form,
 * number by number and then through the pre-release parts. No state is kept between calls.
 */
#include "addons/update_manifest.hpp"

#include "common/json.hpp"

#include <charconv>

namespace kolvex::addons {

namespace {

bool is_number(std::string_view text)
{
    // A lone "0" passes but "01" does not, since semantic versions forbid leading zeros here. The
    // missing number in "1..3" fails as empty text.
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool is_identifier(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
            return false;
    }
    return true;
}

// Empty parts are kept: "1..3" gives "1", "" and "3", and empty text gives one empty part, so the
// callers' checks notice a missing piece. The views point into the caller's text and must not
// outlive it.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    while (true) {
        auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

}

std::optional<Version> parse_version(std::string_view text)
{
    if (text.starts_with('v'))
        text.remove_prefix(1);
    // Build data is cut first because it may hold hyphens: the one in "1.2.3+a-b" must not start a
    // pre-release. "v1.2.3-rc.1+b5" is "1.2.3-rc.1" after this line, with the core "1.2.3".
    text = text.substr(0, text.find('+'));
    std::string_view core = text.substr(0, text.find('-'));
    auto numbers = split(core, '.');
    if (numbers.size() != 3)
        return std::nullopt;
    Version version;
    unsigned long* fields[] = { &version.major, &version.minor, &version.patch };
    for (std::size_t i = 0; i < 3; ++i) {
        if (!is_number(numbers[i]))
            return std::nullopt;
        auto [end, error] = std::from_chars(numbers[i].data(), numbers[i].data() + numbers[i].size(), *fields[i]);
        // A number too big for unsigned long makes from_chars report an error, so the version is
        // refused instead of wrapping.
        if (error != std::errc() || end != numbers[i].data() + numbers[i].size())
            return std::nullopt;
    }
    // The core is shorter than the text only when a hyphen was found. "1.2.3-" then yields one
    // empty part and is refused.
    if (core.size() < text.size()) {
        for (auto part : split(text.substr(core.size() + 1), '.')) {
            if (!is_identifier(part))
                return std::nullopt;
            version.pre_release.emplace_back(part);
        }
    }
    return version;
}

int compare_versions(Version const& a, Version const& b)
{
    if (a.major != b.major)
        return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor)
        return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch)
        return a.patch < b.patch ? -1 : 1;
    // A pre-release comes before its release.
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() == b.pre_release.empty() ? 0 : (a.pre_release.empty() ? 1 : -1);
    for (std::size_t i = 0; i < std::min(a.pre_release.size(), b.pre_release.size()); ++i) {
        auto const& x = a.pre_release[i];
        auto const& y = b.pre_release[i];
        bool x_number = x.find_first_not_of("0123456789") == std::string::npos;
        bool y_number = y.find_first_not_of("0123456789") == std::string::npos;
        if (x_number && y_number) {
            // Of two numeric parts the one with more digits counts as larger, so "9" comes before
            // "10", which text order would reverse. Without a conversion, long digit runs cannot
            // overflow.
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (x != y)
                return x < y ? -1 : 1;
        } else if (x_number != y_number) {
            // A numeric part ranks below one with letters: "1.0.0-1" comes before "1.0.0-beta".
            return x_number ? -1 : 1;
        } else if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // The shared parts are all equal, so the shorter list comes first: "rc" before "rc.1".
    if (a.pre_release.size() == b.pre_release.size())
        return 0;
    return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

Result<UpdateManifest, std::string> parse_update_manifest(std::string_view body)
{
    Json manifest = Json::parse(body, nullptr, false);
    // With exceptions turned off in the parse, malformed JSON arrives as a discarded value.
    if (manifest.is_discarded() || !manifest.is_object())
        return make_error(std::string("the update manifest is not JSON"));
    UpdateManifest out;
    auto version = manifest.find("version");
    if (version == manifest.end() || !version->is_string() || !parse_version(version->get<std::string>()))
        return make_error(std::string("the update manifest has no valid version"));
    out.version = version->get<std::string>();
    if (out.version.starts_with('v'))
        out.version.erase(0, 1);
    // Notes and date are optional: one of the wrong type is left unset and does not fail the
    // update.
    if (auto notes = manifest.find("notes"); notes != manifest.end() && notes->is_string())
        out.notes = notes->get<std::string>();
    if (auto date = manifest.find("pub_date"); date != manifest.end() && date->is_string())
        out.pub_date = date->get<std::string>();
    auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object())
        return make_error(std::string("the update manifest lists no platforms"));
    auto entry = platforms->find(std::string(update_platform));
    if (entry == platforms->end() || !entry->is_object())
        return make_error("the update manifest has no update for " + std::string(update_platform));
    auto signature = entry->find("signature");
    auto url = entry->find("url");
    if (signature == entry->end() || !signature->is_string() || signature->get<std::string>().empty())
        return make_error(std::string("the update manifest has no signature for this platform"));
    if (url == entry->end() || !url->is_string() || !url->get<std::string>().starts_with("https://"))
        return make_error(std::string("the update manifest has no https address for this platform"));
    out.signature = signature->get<std::string>();
    out.url = url->get<std::string>();
    return out;
}

}
