#pragma once
// Driving the pages of an in-process Shell from a GUI test (with main_loop.hpp's pumping): scripts
// run in a page, and page calls through the fixture's invoke().

#include "common/json.hpp"
#include "common/result.hpp"

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kolvex::test {

// Runs an async function body in the page (promises are awaited) and answers its result as JSON,
// or the exception's text. Named arguments arrive as strings.
Result<Json, std::string> call_js(WebKitWebView* view, char const* body,
    std::vector<std::pair<char const*, std::string>> const& arguments = {});

// Values read back from a page lose their key order on the way (WebKit carries objects as maps),
// so they are compared as plain, unordered JSON.
using Plain = nlohmann::json;

// call_js that fails the test on a script error.
Plain js_value(WebKitWebView* view, char const* body, std::vector<std::pair<char const*, std::string>> const& arguments = {});

// A page call through the fixture's invoke(): {ok, value} or {ok: false, error}.
Plain invoke(WebKitWebView* view, std::string const& cmd, Json const& args);

// Waits until the fixture page in the view has made its start-up call and heard the answer.
bool wait_page_ready(WebKitWebView* view);

}
