/*
 * Parses a call under both bounds, then picks out the repeated keys that lie inside "args" before
 * it takes the tree from the document.
 */
#include "host/call_message.hpp"

#include "jira/strict_json.hpp"

namespace kolvex::host {

Result<CallMessage, std::string> parse_call_message(std::string_view text)
{
    auto document = jira::StrictDocument::parse(text, { MAX_CALL_BYTES, MAX_CALL_DEPTH });
    if (document.is_error())
        return make_error(std::move(document.error().message));
    CallMessage call;
    std::set<std::string> in_args;
    constexpr std::string_view prefix = "/args/";
    for (auto const& place : document.value().repeated_places()) {
        // Keeps the slash: "/args/rows/0/id" is stored as "/rows/0/id". A repeated "args" key
        // itself does not match.
        if (place.starts_with(prefix))
            in_args.insert(place.substr(prefix.size() - 1));
    }
    if (!in_args.empty())
        call.repeated_in_args = std::make_shared<std::set<std::string> const>(std::move(in_args));
    call.message = document.value().release_root();
    return call;
}

} // namespace kolvex::host
