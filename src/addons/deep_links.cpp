/*
 * Filters the addresses of one opening and keeps the accepted ones under a mutex as a whole list,
 * which the next opening with at least one deep link replaces.
 */
#include "addons/deep_links.hpp"

namespace kolvex::addons {

bool is_deep_link(std::string_view uri)
{
    // The length test comes first so that the index of the colon is in range; a bare "kolvex:" (7
    // bytes, 6 + 1) is refused.
    if (uri.size() <= deep_link_scheme.size() + 1 || uri.size() > 4096 || uri[deep_link_scheme.size()] != ':')
        return false;
    for (std::size_t i = 0; i < deep_link_scheme.size(); ++i) {
        char c = uri[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != deep_link_scheme[i])
            return false;
    }
    for (char c : uri) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool DeepLinks::open(std::vector<std::string> const& uris)
{
    std::vector<std::string> links;
    for (auto const& uri : uris) {
        if (is_deep_link(uri))
            links.push_back(uri);
    }
    if (links.empty())
        return false;
    std::lock_guard lock(m_mutex);
    m_current = std::move(links);
    return true;
}

Json DeepLinks::current() const
{
    std::lock_guard lock(m_mutex);
    if (m_current.empty())
        return Json();
    Json list = Json::array();
    for (auto const& uri : m_current)
        list.push_back(uri);
    return list;
}

}
