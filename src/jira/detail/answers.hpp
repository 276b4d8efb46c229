#pragma once
// Shared by the endpoint operations: reading a 2xx answer body into a record, and quoting values
// inside JQL.

#include "jira/client.hpp"
#include "jira/error.hpp"
#include "jira/strict_json.hpp"

#include <string>
#include <string_view>

namespace kolvex::jira::detail {

// A body that does not read as the record is a decode error of the HTTP client; its text is the
// kind's alone, the reader's message goes to the diagnostics.
template<typename T>
Result<T, JiraError> read_answer(HttpResponse const& response, Decoded<T> (*reader)(std::string_view))
{
    auto record = reader(response.body);
    if (record.is_error())
        return make_error(decode_error(record.error().message + " (answer from " + response.url + ")"));
    return std::move(record).release_value();
}

// A value between double quotes in JQL: a backslash or a double quote inside gets a backslash
// before it, so the value can never end the string early.
inline std::string jql_quoted(std::string_view value)
{
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

} // namespace kolvex::jira::detail
