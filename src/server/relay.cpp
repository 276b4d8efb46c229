/*
 * Turns the browser's return from a provider's sign-in into one "oauth-callback" result for the
 * app's pages. A code in the query is accepted by auth_callback itself; with neither code nor
 * error there, the served page posts the fragment to auth_token, which accepts a code or a pair of
 * tokens. Both look whether the relay is armed first, take the arming just before they accept a
 * result, and then call hand_over, which fills app.pending_sign_in and starts the repeated events.
 * auth_pending empties that slot again when it holds a code.
 */
#include "server/relay.hpp"

#include "commands/sign_in_relay.hpp"
#include "runtime/runtime.hpp"
#include "state/events.hpp"

#include <sodium.h>

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace kolvex::server {

namespace {

// One diagnostic line of the relay on standard error. Outside text in it (a provider's error)
// has its control characters replaced, so that it stays one line.
void note(char const* format, ...) __attribute__((format(printf, 1, 2)));
void note(char const* format, ...)
{
    // The text is formatted into a fixed buffer first: vsnprintf cuts it at 1023 bytes and
    // terminates it, and the prefix and newline then go out with it in a single fprintf.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "[sso][native] %s\n", line);
}

// Keeps at most the first 200 bytes (bytes, not characters) and turns each control byte into '?',
// so "a\nb" is logged as "a?b".
std::string one_line(std::string_view text)
{
    std::string out(text.substr(0, 200));
    for (auto& c : out) {
        // Without the cast, the bytes of multi-byte UTF-8 characters would be negative where char
        // is signed, count as below 0x20 and be replaced.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return out;
}

// A key that is absent gives no value, while a key held with an empty text gives an empty string.
// The callers' tests such as `if (code)` therefore ask whether the key was there, not whether it
// has content.
std::optional<std::string> field(FormFields const& fields, std::string_view name)
{
    auto found = fields.find(name);
    if (found == fields.end())
        return std::nullopt;
    return found->second;
}

// Builds the source expression with which a Content-Security-Policy admits one inline script or
// style: the SHA-256 of its exact bytes in padded base64, inside single quotes. The browser hashes
// what stands between the tags, so the text hashed and the text written into the page must be
// identical.
std::string csp_hash(std::string_view source)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<unsigned char const*>(source.data()), source.size());
    // The length macro counts the terminating zero as well: 32 digest bytes become 44 characters
    // plus one.
    char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(encoded) + "'";
}

// Goes into the page and into csp_hash from this one constant. Even a blank added between the tags
// and the text in page() would change the hash and make browsers drop the style.
constexpr std::string_view page_style = "html,body{margin:0;height:100%;background:#0f0f0f;color:#fff;"
                                        "font-family:system-ui,-apple-system,'Segoe UI',Roboto,Ubuntu,Cantarell,sans-serif}"
                                        "body{display:flex;align-items:center;justify-content:center}"
                                        ".card{text-align:center;padding:2rem 2.5rem;border-radius:12px;background:#181818;max-width:28rem}"
                                        "h1{font-size:1.4rem;font-weight:600;margin:0 0 .75rem}"
                                        "p{color:#888;font-size:.9rem;margin:0}"
                                        ".failed{color:#f87171}";

// Takes what the provider put in the fragment (or the query), forwards it unchanged to
// "/auth/token" and tells the user how it went. Texts from the answer go in as plain text.
constexpr std::string_view relay_script = R"JS((function () {
  var message = document.getElementById('message');
  var data = location.hash.replace(/^#/, '') || location.search.replace(/^\?/, '');
  if (!data) {
    message.textContent = 'Sign-in failed: no credentials received.';
    return;
  }
  fetch('/auth/token', {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: data
  }).then(function (response) {
    return response.json();
  }).then(function (answer) {
    if (answer && answer.ok === true) {
      var card = document.getElementById('card');
      var heading = document.createElement('h1');
      var text = document.createElement('p');
      heading.textContent = '\u2713 Signed in';
      text.textContent = 'You can close this tab and return to Kolvex.';
      card.replaceChildren(heading, text);
      setTimeout(function () { window.close(); }, 1000);
    } else {
      message.textContent = 'Sign-in error: ' + ((answer && answer.error) || 'unknown');
    }
  }).catch(function (failure) {
    message.textContent = 'Sign-in error: ' + ((failure && failure.message) || String(failure));
  });
})();)JS";

// Browsers may ignore close() on a tab that no script opened; the page's text then still tells the
// user to close it.
constexpr std::string_view close_script = "setTimeout(function () { window.close(); }, 800);";

// Builds the full HTML document around a card. The title and the content are inserted as they are,
// so a caller must escape any outside text first. An empty script leaves out the script element
// and turns script-src into 'none'.
Answer page(std::string_view title, std::string const& content, std::string_view script)
{
    // Computed on the first call only, as the style never changes. The initialisation of a
    // function-local static is thread-safe, which matters because requests are served on several
    // threads.
    static auto const style_source = csp_hash(page_style);
    std::string html = "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
    html += title;
    html += "</title><style>";
    html += page_style;
    html += "</style></head><body><main class=\"card\" id=\"card\">";
    html += content;
    html += "</main>";
    if (!script.empty()) {
        html += "<script>";
        html += script;
        html += "</script>";
    }
    html += "</body></html>\n";
    auto answer = Answer::html(std::move(html));
    auto const script_source = script.empty() ? std::string("'none'") : csp_hash(script);
    // The assignment replaces the whole header list. In the policy, default-src 'none' blocks
    // whatever is not listed after it; connect-src 'self' is what still lets the relay page's
    // fetch reach "/auth/token".
    answer.headers = {
        { "Cache-Control", "no-store" },
        { "Referrer-Policy", "no-referrer" },
        { "X-Frame-Options", "DENY" },
        { "X-Content-Type-Options", "nosniff" },
        { "Content-Security-Policy",
            "default-src 'none'; script-src " + script_source + "; style-src " + style_source
                + "; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'" },
    };
    return answer;
}

// no-store matters here because auth_pending sends a sign-in code through this function, which
// must not stay in a browser cache.
Answer json_answer(nlohmann::json const& value)
{
    auto answer = Answer::json(value);
    answer.headers = { { "Cache-Control", "no-store" } };
    return answer;
}

// The provider's error: sent once, stored nowhere, no window raised.
void send_error_once(AppContext& app, std::string const& error)
{
    // An error "access_denied" goes out as {"error":"access_denied"}, in full and not shortened
    // the way one_line does for the diagnostics.
    Json payload = Json::object();
    payload["error"] = error;
    app.events.emit(events::oauth_callback, std::move(payload));
}

// The result and the tag are taken by value because the coroutine outlives the call that spawned
// it; app is only referenced and has to outlive it. The wait comes before each event, since
// hand_over has just sent the first one. The slot is not consulted, so a listener can see the same
// result 21 times and must tolerate repeats.
asio::awaitable<void> repeat_result(AppContext& app, Json result, std::string route_tag)
{
    for (int repetition = 0; repetition < 20; ++repetition) {
        co_await sleep_for(app.timings.relay_repeat);
        app.events.emit(events::oauth_callback, result);
        // Only the first, sixth and last repetition are logged, numbered from zero as #0, #5 and
        // #19.
        if (repetition == 0 || repetition == 5 || repetition == 19)
            note("re-emit oauth-callback (%s) #%d: ok", route_tag.c_str(), repetition);
    }
}

// Sends the error ten times, the first after one full wait. The payload is built anew in each
// round because emit receives it by move.
asio::awaitable<void> repeat_no_credentials(AppContext& app)
{
    for (int repetition = 0; repetition < 10; ++repetition) {
        co_await sleep_for(app.timings.relay_error_repeat);
        Json payload = Json::object();
        payload["error"] = "no_credentials";
        app.events.emit(events::oauth_callback, std::move(payload));
    }
}

}

// The script finds its output places by id: "message" from this content and "card" from page().
// Renaming either breaks it. The byte escapes are the UTF-8 forms of a dash and an ellipsis.
Answer relay_page()
{
    return page("Signing in \xE2\x80\x94 Kolvex", "<p id=\"message\">Completing sign-in\xE2\x80\xA6</p>", relay_script);
}

Answer signed_in_page()
{
    return page("Signed in \xE2\x80\x94 Kolvex",
        "<h1>\xE2\x9C\x93 Signed in</h1><p>You can close this tab and return to Kolvex.</p>", close_script);
}

// The text may come straight from the callback's query, and page() inserts content unescaped, so
// the escaping has to happen here.
Answer sign_in_failed_page(std::string_view text)
{
    return page("Sign-in failed \xE2\x80\x94 Kolvex",
        "<h1 class=\"failed\">Sign-in failed</h1><p>" + html_escape(text) + "</p>", {});
}

void hand_over(AppContext& app, Json result, std::string_view route)
{
    // The slot is filled before the event goes out, so that a page reacting to the event already
    // finds the result there. The result is moved only in the last statement, after its other
    // uses.
    app.pending_sign_in.set(result);
    // An owned copy for the posted task, which may run on the main thread after this function has
    // returned and the caller's view is gone.
    std::string const route_name(route);
    app.shell.post_to_main([&app, route_name] {
        auto* window = app.shell.window(main_window_label);
        if (!window) {
            note("%s WARNING: main window not found", route_name.c_str());
            return;
        }
        // The window calls return results that can fail. Their outcome is only logged, and a
        // missing window ends just this task: the event and its repeats do not depend on it.
        auto visible = window->is_visible();
        note("%s main window \xE2\x80\x94 was_visible=%s, calling show()+set_focus()", route_name.c_str(),
            visible.has_value() && visible.value() ? "true" : "false");
        bool shown = window->show().has_value();
        bool focused = window->set_focus().has_value();
        note("%s show()=%s set_focus()=%s", route_name.c_str(), shown ? "true" : "false", focused ? "true" : "false");
    });
    app.events.emit(events::oauth_callback, result);
    note("%s instant emit oauth-callback: ok", route_name.c_str());
    // The tag follows the route, not the content: a code that arrived through "/auth/token" is
    // logged as "token" too.
    app.runtime.spawn(repeat_result(app, std::move(result), route == "/auth/callback" ? "code" : "token"));
}

// An error wins over a code when the query has both, and a query with neither gets the relay page.
Answer auth_callback(AppContext& app, FormFields const& query)
{
    auto code = field(query, "code");
    auto error = field(query, "error");
    note("GET /auth/callback hit; code=%s error=%s", presence(code).c_str(), error ? one_line(*error).c_str() : "none");
    // This only gates the request; the arming is taken further down, once a code is accepted. An
    // error or the relay page does not use it up, so the page's later POST can still succeed.
    if (!commands::sign_in_relay_armed(app)) {
        note("/auth/callback refused: no sign-in in progress");
        return sign_in_failed_page(no_sign_in_text);
    }
    if (error) {
        auto description = field(query, "error_description").value_or("");
        note("/auth/callback provider error: %s (%s)", one_line(*error).c_str(), one_line(description).c_str());
        send_error_once(app, *error);
        // The error "access_denied" with the description "cancelled" is shown as "access_denied:
        // cancelled".
        return sign_in_failed_page(*error + ": " + description);
    }
    if (code) {
        // The first result ends the pending sign-in; one racing with it finds the relay disarmed.
        if (!commands::take_sign_in_relay_arming(app)) {
            note("/auth/callback refused: no sign-in in progress");
            return sign_in_failed_page(no_sign_in_text);
        }
        note("/auth/callback PKCE code path \xE2\x80\x94 storing pending_oauth");
        Json result = Json::object();
        result["code"] = *code;
        hand_over(app, std::move(result), "/auth/callback");
        return signed_in_page();
    }
    note("/auth/callback has neither code nor error \xE2\x80\x94 serving the relay page");
    return relay_page();
}

// The origin is checked before the body is decoded, so a foreign page's post gets a bare 403 and
// has no other effect than a diagnostic line.
Answer auth_token(AppContext& app, std::uint16_t port, std::optional<std::string_view> origin, std::string_view body)
{
    if (!is_relay_page_origin(origin, port)) {
        note("POST /auth/token refused: not sent by the relay page");
        return Answer::bare(403);
    }
    note("POST /auth/token body-len=%zu", body.size());
    // A form that cannot be read (a key given twice) counts as one without any of the keys.
    auto decoded = decode_form(body, { "access_token", "refresh_token", "code", "error", "type" });
    auto fields = decoded.has_value() ? decoded.release_value() : FormFields {};
    auto access_token = field(fields, "access_token");
    auto refresh_token = field(fields, "refresh_token");
    auto code = field(fields, "code");
    auto error = field(fields, "error");
    note("/auth/token parsed: access_token=%s refresh_token=%s code=%s error=%s", presence(access_token).c_str(),
        presence(refresh_token).c_str(), presence(code).c_str(), error ? one_line(*error).c_str() : "none");

    // Shared by the two places that can find the relay disarmed: the first look, and the taking of
    // the arming when another request was faster. The page's script reads "ok" and "error" from
    // the answer, not the status.
    auto refused = [] {
        note("/auth/token refused: no sign-in in progress");
        nlohmann::json answer;
        answer["error"] = no_sign_in_error;
        answer["ok"] = false;
        return json_answer(answer);
    };
    if (!commands::sign_in_relay_armed(app))
        return refused();
    if (error) {
        note("/auth/token provider error forwarded by the relay page: %s", one_line(*error).c_str());
        send_error_once(app, *error);
        nlohmann::json answer;
        answer["error"] = *error;
        answer["ok"] = false;
        return json_answer(answer);
    }
    // Tokens count only as a pair: an access_token without its refresh_token falls through to the
    // "no credentials" answer. With a code present, the tokens are ignored.
    if (code || (access_token && refresh_token)) {
        // Taken after the fields were found sufficient, so an empty post does not use up the
        // arming, and before anything is stored, so that of two racing posts one gets through.
        if (!commands::take_sign_in_relay_arming(app))
            return refused();
        Json result = Json::object();
        if (code) {
            note("/auth/token using PKCE code path");
            result["code"] = *code;
        } else {
            // A missing type becomes an empty text, so a token result has the key in either case.
            auto type = field(fields, "type").value_or("");
            note("/auth/token using implicit tokens path; type=%s", one_line(type).c_str());
            result["access_token"] = *access_token;
            result["refresh_token"] = *refresh_token;
            result["type"] = type;
        }
        hand_over(app, std::move(result), "/auth/token");
        note("/auth/token payload stored in pending_oauth mutex");
        nlohmann::json answer;
        answer["ok"] = true;
        return json_answer(answer);
    }
    // Reached only while armed. The answer returns at once while the error events run in the
    // background; they say "no_credentials", the answer "no credentials".
    note("/auth/token WARNING: the body had neither a code nor tokens (body-len=%zu)", body.size());
    app.runtime.spawn(repeat_no_credentials(app));
    nlohmann::json answer;
    answer["error"] = "no credentials";
    answer["ok"] = false;
    return json_answer(answer);
}

Answer auth_pending(AppContext& app, OriginPolicy const& policy, std::optional<std::string_view> origin)
{
    if (!is_extension_origin(origin, policy))
        return Answer::bare(403);
    // Only a code result is handed out (useless without the page's own verifier); tokens stay for
    // the pages.
    auto taken = app.pending_sign_in.with([](PendingSignIn& slot) -> PendingSignIn {
        // Test and removal share one callback instead of a read followed by a write, between which
        // another thread could change the slot. A token result stays in place and is answered with
        // ok=false, just like an empty slot.
        if (slot && slot->is_object() && slot->contains("code"))
            return std::exchange(slot, std::nullopt);
        return std::nullopt;
    });
    nlohmann::json answer;
    answer["ok"] = taken.has_value();
    if (taken) {
        note("GET /auth/pending handed out a code result");
        // Carries the value through text from the app's Json type into the answer's. A stored
        // {"code":"abc"} is answered with "ok" true and that object as "payload".
        answer["payload"] = nlohmann::json::parse(taken->dump());
    }
    return json_answer(answer);
}

} // namespace kolvex::server
