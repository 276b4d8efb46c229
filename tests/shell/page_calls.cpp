/*
 * Runs scripts in a WebKit page and waits for their outcome by iterating the main loop on the
 * calling thread. The other helpers all go through call_js: js_value turns a script error into a
 * test failure, invoke wraps a page call in a script, and wait_page_ready repeats a probe script.
 */
#include "page_calls.hpp"

#include "main_loop.hpp"

#include <gtest/gtest.h>

namespace kolvex::test {

Result<Json, std::string> call_js(WebKitWebView* view, char const* body,
    std::vector<std::pair<char const*, std::string>> const& arguments)
{
    // Lives on this stack frame and is filled by the callback, which runs inside pump_until on
    // this same thread, so the flag needs no lock.
    struct State {
        bool done = false;
        Result<Json, std::string> result;
    } state;
    GVariant* args = nullptr;
    if (!arguments.empty()) {
        GVariantDict dict;
        g_variant_dict_init(&dict, nullptr);
        for (auto const& [name, value] : arguments)
            g_variant_dict_insert_value(&dict, name, g_variant_new_string(value.c_str()));
        args = g_variant_dict_end(&dict);
    }
    webkit_web_view_call_async_javascript_function(
        view, body, -1, args, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* state = static_cast<State*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) {
                state->result = make_error(std::string(error->message));
                g_error_free(error);
            } else {
                char* json = jsc_value_to_json(value, 0);
                // A result JSON cannot express, such as undefined, gives no text and is answered
                // as null.
                state->result = json ? Json::parse(json) : Json();
                g_free(json);
                g_object_unref(value);
            }
            state->done = true;
        },
        &state);
    if (!pump_until([&] { return state.done; }))
        return make_error(std::string("time-out waiting for the page"));
    return state.result;
}

Plain js_value(WebKitWebView* view, char const* body, std::vector<std::pair<char const*, std::string>> const& arguments)
{
    auto result = call_js(view, body, arguments);
    EXPECT_TRUE(result.has_value()) << (result.is_error() ? result.error() : "");
    // The marker lets the test go on after the recorded failure.
    return result.has_value() ? Plain(result.value()) : Plain("<failed>");
}

Plain invoke(WebKitWebView* view, std::string const& cmd, Json const& args)
{
    // The catch makes a rejected call an ordinary value, so js_value fails the test only when the
    // script itself breaks.
    return js_value(view,
        "try { return { ok: true, value: await window.kolvexFixture.invoke(cmd, JSON.parse(args)) }; }"
        " catch (e) { return { ok: false, error: e } }",
        { { "cmd", cmd }, { "args", args.dump() } });
}

bool wait_page_ready(WebKitWebView* view)
{
    return pump_until([&] {
        auto startup = call_js(view, "return window.kolvexFixture ? window.kolvexFixture.startup : null;");
        return startup.has_value() && !startup.value().is_null();
    });
}

}
