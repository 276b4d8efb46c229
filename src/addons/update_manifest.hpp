#pragma once
// The update manifest the update server publishes, and the versions it compares:
//   {"version": "1.2.0", "notes": "...", "pub_date": "2024-05-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"signature": "<minisign signature>", "url": "https://..."}}}

#include "common/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::addons {

// The platform key of this build's archives.
inline constexpr std::string_view update_platform = "linux-x86_64";

struct Version {
    unsigned long major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre_release; // "1.2.0-beta.1": {"beta", "1"}
};

// Semantic versions ("1.2.3", "1.2.3-rc.1", "1.2.3+build"; a leading "v" is accepted).
std::optional<Version> parse_version(std::string_view text);
// Below zero, zero or above zero, by semantic-versioning precedence (build data ignored).
int compare_versions(Version const&, Version const&);

struct UpdateManifest {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string signature; // of this platform's archive
    std::string url; // of this platform's archive, https
};

// Reads a manifest and picks this platform's entry. The error says what is missing or wrong.
Result<UpdateManifest, std::string> parse_update_manifest(std::string_view body);

}
