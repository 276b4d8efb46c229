#pragma once
// Deep links: the program registers the "kolvex:" address scheme (its .desktop file); an opened
// address reaches the running program, is recorded here and answered by the pages' get_current.
// Nothing else happens with it. Thread-safe.

#include "common/json.hpp"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::addons {

inline constexpr std::string_view deep_link_scheme = "kolvex";

// True for a "kolvex:" address (the scheme in any letter case, something after it) of at most
// 4096 bytes without control characters or blanks.
bool is_deep_link(std::string_view uri);

class DeepLinks {
public:
    // Records the addresses of one opening (the command line or a later launch); anything that is
    // not a deep link is ignored. True when at least one was recorded.
    bool open(std::vector<std::string> const& uris);
    // The addresses of the last opening, or null before the first.
    Json current() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_current;
};

}
