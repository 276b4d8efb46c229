#include "platform/shell.hpp"

#include "platform/assets.hpp"
#include "platform/downloads.hpp"
#include "state/events.hpp"

#include <gdk/gdkx.h>
#include <libsoup/soup.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <thread>

namespace kolvex::platform {

namespace {

// What the pages may load and run. Scripts only from our own files (no inline script, no eval);
// connections, images and styles stay open for the hosted account service, error reporting,
// images on the Jira site and the components' inline styles.
constexpr char const* content_security_policy
    = "script-src 'self'; object-src 'none'; base-uri 'none'; frame-src 'none'";

constexpr char const* event_function_body = R"JS(
const ipc = window.__KOLVEX_IPC__;
if (!ipc || typeof ipc.dispatchEvent !== 'function') return false;
ipc.dispatchEvent(name, JSON.parse(payload));
return true;
)JS";

constexpr char const* channel_function_body = R"JS(
const ipc = window.__KOLVEX_IPC__;
if (!ipc || typeof ipc.dispatchChannel !== 'function') return false;
ipc.dispatchChannel(id, JSON.parse(message));
return true;
)JS";

// Run in our pages before any of their scripts: the object the pages' bridge fills in with the
// functions that events and channel messages are delivered to.
constexpr char const* ipc_host_script = "if (!window.__KOLVEX_IPC__) window.__KOLVEX_IPC__ = {};";

constexpr char const* paint_probe_body
    = "await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done))); return true;";

// Without a GPU render node WebKit composites through Mesa's software renderer, which costs more
// memory and start-up time than it gives back; the pages then draw without compositing (WebGL
// still works).
bool has_gpu_render_node()
{
    std::error_code ec;
    for (auto const& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().starts_with("renderD"))
            return true;
    }
    return false;
}

std::string to_json_text(Json const& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void on_call_finished(GObject* view, GAsyncResult* result, gpointer)
{
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (error) {
        spdlog::debug("shell: page call failed: {}", error->message);
        g_error_free(error);
    }
    if (value)
        g_object_unref(value);
}

// Calls a function body in the page with named string and number arguments (an a{sv} GVariant),
// so outside text reaches the page as data.
void call_page(WebKitWebView* view, char const* body, GVariant* arguments, GAsyncReadyCallback done = on_call_finished,
    gpointer data = nullptr)
{
    webkit_web_view_call_async_javascript_function(view, body, -1, arguments, nullptr, nullptr, nullptr, done, data);
}

std::atomic<std::thread::id> main_thread_id;

}

// A container of one child that asks for a fixed size, whatever its child asks for, and gives the
// child all of its space.
struct FixedSizeFrame {
    GtkBin parent;
    int width;
    int height;
};
struct FixedSizeFrameClass {
    GtkBinClass parent_class;
};
G_DEFINE_TYPE(FixedSizeFrame, fixed_size_frame, GTK_TYPE_BIN)

static void fixed_size_frame_init(FixedSizeFrame* self)
{
    gtk_widget_set_has_window(GTK_WIDGET(self), FALSE);
}

static void fixed_size_frame_class_init(FixedSizeFrameClass* klass)
{
    auto* widget = GTK_WIDGET_CLASS(klass);
    widget->get_preferred_width = [](GtkWidget* self, gint* minimum, gint* natural) {
        *minimum = *natural = reinterpret_cast<FixedSizeFrame*>(self)->width;
    };
    widget->get_preferred_height = [](GtkWidget* self, gint* minimum, gint* natural) {
        *minimum = *natural = reinterpret_cast<FixedSizeFrame*>(self)->height;
    };
    widget->size_allocate = [](GtkWidget* self, GtkAllocation* allocation) {
        gtk_widget_set_allocation(self, allocation);
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(self));
        if (child && gtk_widget_get_visible(child)) {
            // The child's own request is asked for first, as GTK wants before an allocation.
            gint ignored = 0;
            gtk_widget_get_preferred_width(child, &ignored, nullptr);
            gtk_widget_get_preferred_height(child, &ignored, nullptr);
            gtk_widget_size_allocate(child, allocation);
        }
    };
}

static GtkWidget* fixed_size_frame_new(int width, int height)
{
    auto* frame = static_cast<FixedSizeFrame*>(g_object_new(fixed_size_frame_get_type(), nullptr));
    frame->width = width;
    frame->height = height;
    return GTK_WIDGET(frame);
}

bool is_main_thread()
{
    return std::this_thread::get_id() == main_thread_id.load();
}

void trim_context_menu(WebKitContextMenu* menu)
{
    static WebKitContextMenuAction const kept[] = {
        WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_DELETE,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
        WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
        WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
        WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
        WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
        WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
    };
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* item = items; item; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        auto action = webkit_context_menu_item_get_stock_action(entry);
        bool keep = webkit_context_menu_item_is_separator(entry)
            || std::find(std::begin(kept), std::end(kept), action) != std::end(kept);
        if (!keep)
            webkit_context_menu_remove(menu, entry);
    }
    g_list_free(items);
    // No separator at either end.
    while (webkit_context_menu_get_n_items(menu) > 0 && webkit_context_menu_item_is_separator(webkit_context_menu_first(menu)))
        webkit_context_menu_remove(menu, webkit_context_menu_first(menu));
    while (webkit_context_menu_get_n_items(menu) > 0 && webkit_context_menu_item_is_separator(webkit_context_menu_last(menu)))
        webkit_context_menu_remove(menu, webkit_context_menu_last(menu));
}

void post_to_main(std::function<void()> fn)
{
    if (is_main_thread()) {
        fn();
        return;
    }
    // Always queued from other threads. (g_main_context_invoke would run it on the calling thread
    // whenever the main thread happens not to hold the loop's context: before the loop runs, or
    // between two iterations of a loop driven by hand.)
    auto* boxed = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Result<void, std::string> open_in_browser(std::string const& url)
{
    if (!is_external_web_url(url))
        return make_error(std::string("only http and https addresses open in the browser"));
    char const* argv[] = { "xdg-open", url.c_str(), nullptr };
    GError* error = nullptr;
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, flags, nullptr, nullptr, nullptr, &error)) {
        std::string text = error->message;
        g_error_free(error);
        return make_error("cannot open " + url + ": " + text);
    }
    return {};
}

// Holds one reference to a GObject and drops it with its holder, as the Jira client's curl handle
// is held.
template<typename T>
struct GObjectUnref {
    void operator()(T* object) const { g_object_unref(object); }
};
template<typename T>
using GObjectRef = std::unique_ptr<T, GObjectUnref<T>>;

struct Window {
    WindowSpec spec;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GObjectRef<WebKitUserContentManager> content;
    Shell::Impl* shell = nullptr;
    bool loaded = false;
    std::vector<std::function<void()>> paint_waiters;
    // Events and channel messages go to the page one call at a time, so they arrive in the order
    // they were sent: concurrent calls into a page may finish in any order.
    std::deque<std::pair<char const*, GVariant*>> outbox;
    bool sending = false;
    // The application menu as popped up on this window, made at its first use; destroyed with the
    // window it is attached to.
    GtkWidget* app_menu = nullptr;
};

struct Shell::Impl : std::enable_shared_from_this<Shell::Impl> {
    ShellOptions options;
    WebKitWebContext* context = nullptr;
    std::vector<std::unique_ptr<Window>> windows;
    GMenuModel* app_menu = nullptr;
    std::string app_menu_window;
    int exit_code = 0;

    ~Impl()
    {
        if (app_menu)
            g_object_unref(app_menu);
        for (auto& window : windows) {
            for (auto& [body, arguments] : window->outbox)
                g_variant_unref(arguments);
            if (window->window)
                gtk_widget_destroy(window->window);
            window->content.reset();
        }
        if (context)
            g_object_unref(context);
    }

    Window* find(std::string_view label) const
    {
        for (auto const& window : windows) {
            if (window->spec.label == label)
                return window.get();
        }
        return nullptr;
    }

    std::string page_uri(WindowSpec const& spec) const { return std::string(page_origin) + "/" + spec.page; }

    void open_external(std::string const& url)
    {
        if (!is_external_web_url(url))
            return;
        if (options.open_external) {
            options.open_external(url);
            return;
        }
        if (auto opened = open_in_browser(url); opened.is_error())
            spdlog::warn("shell: {}", opened.error());
    }

    void serve(WebKitURISchemeRequest* request);
    void send_to_page(Window& window, char const* body, GVariant* arguments);
    void send_next(Window& window);
    void handle_message(Window& window, JSCValue* value, WebKitScriptMessageReply* reply);
    gboolean decide_policy(Window& window, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void run_paint_probe(Window& window);
    void load_other_pages(Window& loaded);
    bool others_requested = false;
    Result<void, std::string> create_window(WindowSpec const& spec, WebKitWebView* related);
};

void Shell::Impl::serve(WebKitURISchemeRequest* request)
{
    auto fail = [&](char const* why) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    };
    char const* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri || !is_own_page(uri))
        return fail("unknown host");
    char const* path = webkit_uri_scheme_request_get_path(request);
    auto const* asset = find_asset(options.assets, path ? path : "/");
    if (!asset)
        return fail("not found");
    auto bytes = read_asset(options.assets, *asset);
    if (bytes.is_error()) {
        spdlog::error("shell: {}", bytes.error());
        return fail("corrupt asset");
    }
    auto size = static_cast<gint64>(bytes.value().size());
    GBytes* data = g_bytes_new(bytes.value().data(), bytes.value().size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    std::string mime(asset->mime);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (mime.starts_with("text/html"))
        soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data);
}

void Shell::Impl::send_to_page(Window& window, char const* body, GVariant* arguments)
{
    window.outbox.emplace_back(body, g_variant_ref_sink(arguments));
    if (!window.sending)
        send_next(window);
}

void Shell::Impl::send_next(Window& window)
{
    if (window.outbox.empty()) {
        window.sending = false;
        return;
    }
    window.sending = true;
    auto [body, arguments] = window.outbox.front();
    window.outbox.pop_front();
    struct Pending {
        std::weak_ptr<Impl> shell;
        std::string label;
    };
    auto* pending = new Pending { weak_from_this(), window.spec.label };
    call_page(
        window.view, body, arguments,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            on_call_finished(view, result, nullptr);
            auto self = pending->shell.lock();
            if (Window* window = self ? self->find(pending->label) : nullptr)
                self->send_next(*window);
        },
        pending);
    g_variant_unref(arguments);
}

void Shell::Impl::handle_message(Window& window, JSCValue* value, WebKitScriptMessageReply* reply)
{
    // The reply outlives this signal: a task command answers later, from another thread.
    JSCContext* js = jsc_value_get_context(value);
    g_object_ref(js);
    webkit_script_message_reply_ref(reply);
    Responder responder([js, reply](Answer answer) {
        std::string text = reply_envelope(std::move(answer));
        post_to_main([js, reply, text = std::move(text)] {
            // The envelope goes back as JSON text: WebKit carries objects as maps, which would lose
            // the order of their keys, and the records' key order is part of their contract.
            JSCValue* result = jsc_value_new_string(js, text.c_str());
            webkit_script_message_reply_return_value(reply, result);
            g_object_unref(result);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        });
    });

    char* text = jsc_value_to_json(value, 0);
    auto call = parse_ipc_message(text ? text : "");
    g_free(text);
    if (call.is_error())
        return responder.answer(make_error(call.error()));
    auto& cmd = call.value().cmd;

    // Only our own pages in our own two windows may call anything: a view that ended up on
    // another origin would otherwise reach the Jira token and the store.
    char const* uri = webkit_web_view_get_uri(window.view);
    if (!uri || !is_own_page(uri)) {
        spdlog::warn("shell: refused {} from a page off our origin", cmd);
        return responder.answer(make_error(not_allowed_text(cmd)));
    }
    if (window.spec.label != main_window_label && window.spec.label != popover_window_label) {
        spdlog::warn("shell: refused {} from the window {}", cmd, window.spec.label);
        return responder.answer(make_error(not_allowed_text(cmd)));
    }

    std::weak_ptr<Impl> weak = weak_from_this();
    std::string label = window.spec.label;
    auto channel = [weak, label](std::uint64_t id) -> ChannelSender {
        return [weak, label, id](Json const& message) {
            if (weak.expired())
                return false;
            post_to_main([weak, label, id, text = to_json_text(message)] {
                auto self = weak.lock();
                Window* target = self ? self->find(label) : nullptr;
                if (!target)
                    return;
                char const* current = webkit_web_view_get_uri(target->view);
                if (!current || !is_own_page(current))
                    return;
                GVariantDict arguments;
                g_variant_dict_init(&arguments, nullptr);
                g_variant_dict_insert_value(&arguments, "id", g_variant_new_double(static_cast<double>(id)));
                g_variant_dict_insert_value(&arguments, "message", g_variant_new_string(text.c_str()));
                self->send_to_page(*target, channel_function_body, g_variant_dict_end(&arguments));
            });
            return true;
        };
    };
    Invocation invocation { cmd, std::move(call.value().args), std::move(call.value().repeated_in_args), label, responder,
        std::move(channel) };

    bool handled = false;
    try {
        if (cmd.starts_with("plugin:"))
            handled = options.on_addon && options.on_addon(std::move(invocation));
        else
            handled = options.on_command && options.on_command(std::move(invocation));
    } catch (std::exception const& e) {
        spdlog::error("shell: command {} threw: {}", cmd, e.what());
        return responder.answer(make_error(std::string("internal error: ") + e.what()));
    }
    if (!handled)
        responder.answer(make_error(cmd.starts_with("plugin:") ? not_allowed_text(cmd) : not_found_text(cmd)));
}

gboolean Shell::Impl::decide_policy(Window&, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    bool own = is_own_page(target) || target == "about:blank"
        || target.starts_with(std::string("blob:") + std::string(page_origin) + "/");
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Nothing leaves our origin inside the app, and no new windows open. A link the user followed
    // (or a page opened in a new window) goes to the system browser instead.
    webkit_policy_decision_ignore(decision);
    bool user_asked = webkit_navigation_action_is_user_gesture(action) || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (user_asked && is_external_web_url(target))
        open_external(std::string(target));
    else if (!own)
        spdlog::warn("shell: refused navigation to {}", target);
    return TRUE;
}

void Shell::Impl::run_paint_probe(Window& window)
{
    struct Probe {
        std::weak_ptr<Impl> shell;
        std::vector<std::function<void()>> waiters;
    };
    auto* probe = new Probe { weak_from_this(), std::move(window.paint_waiters) };
    window.paint_waiters.clear();
    call_page(
        window.view, paint_probe_body, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
            on_call_finished(view, result, nullptr);
            if (probe->shell.expired())
                return;
            for (auto& waiter : probe->waiters)
                waiter();
        },
        probe);
}

void Shell::Impl::load_other_pages(Window& loaded)
{
    if (others_requested || windows.empty() || windows.front().get() != &loaded)
        return;
    others_requested = true;
    for (auto const& window : windows) {
        if (window.get() != &loaded)
            webkit_web_view_load_uri(window->view, page_uri(window->spec).c_str());
    }
}

namespace {

// The top-level window of a spec: undecorated (the pages draw their own title bar), at the spec's
// size and hints, and transparent, since the pages draw their own rounded card on an RGBA window.
GtkWidget* make_toplevel(WindowSpec const& spec)
{
    GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(top), spec.title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(top), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(top), spec.resizable);
    gtk_window_set_default_size(GTK_WINDOW(top), spec.size.width, spec.size.height);
    if (spec.min_size) {
        GdkGeometry geometry {};
        geometry.min_width = spec.min_size->width;
        geometry.min_height = spec.min_size->height;
        gtk_window_set_geometry_hints(GTK_WINDOW(top), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_keep_above(GTK_WINDOW(top), spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(top), spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(top), spec.skip_taskbar);
    if (spec.skip_taskbar)
        gtk_window_set_type_hint(GTK_WINDOW(top), GDK_WINDOW_TYPE_HINT_UTILITY);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(top)))
        gtk_widget_set_visual(top, visual);
    gtk_widget_set_app_paintable(top, TRUE);
    return top;
}

// Whether the window went inactive only because X stopped lending it the keyboard while the real
// focus is on it. Without a window manager, X lends the keyboard to the window under the pointer
// while the focus is on the root window (after a focused window was hidden, say), and GDK counts
// that as the window's focus. When the program then focuses that window for real (the popover
// shown under the pointer), the loan ends first (FocusOut, detail NotifyPointer) and GTK reports
// the window inactive for a moment, although X has just given it the keyboard: no focus was lost,
// and the popover must not hide for it. Window managers take the loans away, and GDK then ignores
// them: there a window going inactive has lost the focus.
bool lent_focus_ended(GtkWidget* toplevel)
{
    GdkWindow* native = gtk_widget_get_window(toplevel);
    if (!native || !GDK_IS_X11_WINDOW(native))
        return false;
    if (gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(native), gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW")))
        return false;
    Display* display = GDK_WINDOW_XDISPLAY(native);
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // The focus may be on a window inside the toplevel (GDK's own focus window).
    ::Window const own = GDK_WINDOW_XID(native);
    gdk_x11_display_error_trap_push(gdk_window_get_display(native));
    bool ours = false;
    for (::Window at = focus; at > PointerRoot && !ours;) {
        ours = at == own;
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (ours || !XQueryTree(display, at, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        at = parent == root ? 0 : parent;
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(native));
    return ours;
}

// The window's close requests and focus changes go to the window-event handler.
void connect_window_signals(Window& window)
{
    // Whatever the handler says, the window is never destroyed (it lives as long as the program),
    // at most hidden.
    g_signal_connect(window.window, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
        auto* window = static_cast<Window*>(data);
        auto const& handler = window->shell->options.on_window_event;
        bool prevented = handler && handler(window->spec.label, host::WindowEvent::CloseRequested);
        if (!prevented)
            gtk_widget_hide(widget);
        return TRUE;
    }),
        &window);
    g_signal_connect(window.window, "notify::is-active", G_CALLBACK(+[](GObject* widget, GParamSpec*, gpointer data) {
        auto* window = static_cast<Window*>(data);
        auto const& handler = window->shell->options.on_window_event;
        if (!handler)
            return;
        bool active = gtk_window_is_active(GTK_WINDOW(widget));
        if (!active && lent_focus_ended(GTK_WIDGET(widget)))
            return;
        (void)handler(window->spec.label, active ? host::WindowEvent::FocusGained : host::WindowEvent::FocusLost);
    }),
        &window);
}

// The page bridge: one content manager per window, so that a message says which window sent it,
// with the host script injected into our own pages and their messages handed to the shell.
Result<void, std::string> attach_bridge(Window& window)
{
    window.content.reset(webkit_user_content_manager_new());
    WebKitUserContentManager* content = window.content.get();
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "kolvexIpc", nullptr))
        return make_error(std::string("cannot register the page bridge"));
    char const* own_pages[] = { "kolvex-app://localhost/*", nullptr };
    std::string start_script = ipc_host_script;
    if (auto const& extra = window.shell->options.start_script; !extra.empty())
        start_script += "\n" + extra;
    WebKitUserScript* host = webkit_user_script_new(start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
    webkit_user_content_manager_add_script(content, host);
    webkit_user_script_unref(host);
    g_signal_connect(content, "script-message-with-reply-received::kolvexIpc",
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
            auto* window = static_cast<Window*>(data);
            window->shell->handle_message(*window, value, reply);
            return TRUE;
        }),
        &window);
    return {};
}

// The window's web view, with the bridge's content manager, no developer tools, no windows opened
// by scripts and no navigation gestures; drawn by the CPU where the machine has no GPU. The second
// view shares the first one's web process (`related`), which saves a whole renderer.
WebKitWebView* make_view(Window const& window, WebKitWebContext* context, WebKitWebView* related, bool automation)
{
    GObjectRef<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
    // A driven test build writes its pages' console messages (errors, refusals of the content
    // security policy) to standard output, where the test reads them from the first one on.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), automation);
    static bool const gpu = has_gpu_render_node();
    if (!gpu)
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GObject* view = related
        ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
            window.content.get(), "settings", settings.get(), "is-controlled-by-automation", automation, nullptr))
        : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
            window.content.get(), "settings", settings.get(), "is-controlled-by-automation", automation, nullptr));
    GdkRGBA clear { 0, 0, 0, 0 };
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    return WEBKIT_WEB_VIEW(view);
}

// What the view may do: navigations pass the shell's policy, window.open() makes no view (a web
// address goes to the browser), the context menu keeps only what edits text and copies, every
// permission is denied, a finished load lets the other pages load, and a crashed renderer reloads.
void connect_view_signals(Window& window)
{
    WebKitWebView* view = window.view;
    g_signal_connect(view, "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) -> gboolean {
            auto* window = static_cast<Window*>(data);
            return window->shell->decide_policy(*window, decision, type);
        }),
        &window);
    g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
        auto* window = static_cast<Window*>(data);
        char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && webkit_navigation_action_is_user_gesture(action) && is_external_web_url(uri))
            window->shell->open_external(uri);
        return nullptr;
    }),
        &window);
    // Nothing that navigates, opens windows, downloads or inspects.
    g_signal_connect(view, "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) -> gboolean {
            trim_context_menu(menu);
            return webkit_context_menu_get_n_items(menu) == 0;
        }),
        nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
        webkit_permission_request_deny(request);
        return TRUE;
    }),
        nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* window = static_cast<Window*>(data);
        if (event == WEBKIT_LOAD_STARTED)
            window->loaded = false;
        if (event != WEBKIT_LOAD_FINISHED)
            return;
        window->loaded = true;
        window->shell->load_other_pages(*window);
        if (!window->paint_waiters.empty())
            window->shell->run_paint_probe(*window);
    }),
        &window);
    g_signal_connect(view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
            // The windows are never closed, so a crashed renderer would leave a dead page for the
            // rest of the run: load it again.
            if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
                spdlog::error("shell: the web process ended unexpectedly; reloading the page");
                webkit_web_view_reload(view);
            }
        }),
        nullptr);
}

// Puts the view into its window and shows it.
void place_view(Window const& window)
{
    GtkWidget* view = GTK_WIDGET(window.view);
    if (window.spec.resizable) {
        gtk_container_add(GTK_CONTAINER(window.window), view);
    } else {
        // A web view asks for its content's width, and a fixed-size window takes what its child
        // asks for: a page wider than the window would widen it. The frame asks for the window's
        // own size instead.
        GtkWidget* frame = fixed_size_frame_new(window.spec.size.width, window.spec.size.height);
        gtk_container_add(GTK_CONTAINER(frame), view);
        gtk_container_add(GTK_CONTAINER(window.window), frame);
        gtk_widget_show(frame);
    }
    gtk_widget_show(view);
}

} // namespace

Result<void, std::string> Shell::Impl::create_window(WindowSpec const& spec, WebKitWebView* related)
{
    auto window = std::make_unique<Window>();
    window->spec = spec;
    window->shell = this;
    window->window = make_toplevel(spec);
    connect_window_signals(*window);
    if (auto attached = attach_bridge(*window); attached.is_error()) {
        gtk_widget_destroy(window->window);
        return attached;
    }
    window->view = make_view(*window, context, related, options.automation);
    connect_view_signals(*window);
    place_view(*window);
    // The first window's page loads at once; the others wait until it has loaded, since all pages
    // share one web process and the first window is the one the user sees first.
    if (!related)
        webkit_web_view_load_uri(window->view, page_uri(spec).c_str());
    windows.push_back(std::move(window));
    return {};
}

namespace {

// A driven test build says where each item of a menu it shows lies on the screen (its centre is
// where a test clicks), once the menu is on the screen: the menus themselves cannot be driven
// through the pages.
void report_menu_items(GtkWidget* menu)
{
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* entry = items; entry; entry = entry->next) {
        auto* item = GTK_WIDGET(entry->data);
        if (!GTK_IS_MENU_ITEM(item) || GTK_IS_SEPARATOR_MENU_ITEM(item) || !gtk_widget_get_mapped(item))
            continue;
        GtkWidget* top = gtk_widget_get_toplevel(item);
        GdkWindow* native = gtk_widget_get_window(top);
        int x = 0, y = 0, origin_x = 0, origin_y = 0;
        if (!native || !gtk_widget_translate_coordinates(item, top, 0, 0, &x, &y))
            continue;
        gdk_window_get_origin(native, &origin_x, &origin_y);
        GtkAllocation area;
        gtk_widget_get_allocation(item, &area);
        char const* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
        Json line { { "label", label ? label : "" }, { "x", origin_x + x }, { "y", origin_y + y }, { "width", area.width },
            { "height", area.height } };
        std::fprintf(stderr, "kolvex-shell: menu item %s\n", to_json_text(line).c_str());
    }
    std::fflush(stderr);
    g_list_free(items);
}

void report_when_shown(GtkWidget* menu)
{
    g_signal_connect(gtk_widget_get_toplevel(menu), "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer menu) -> gboolean {
        report_menu_items(GTK_WIDGET(menu));
        return FALSE;
    }),
        menu);
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* entry = items; entry; entry = entry->next) {
        if (!GTK_IS_MENU_ITEM(entry->data))
            continue;
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(entry->data)))
            report_when_shown(submenu);
    }
    g_list_free(items);
}

}

void Shell::set_app_menu(GMenuModel* model)
{
    if (model)
        g_object_ref(model);
    if (m_impl->app_menu)
        g_object_unref(m_impl->app_menu);
    m_impl->app_menu = model;
    for (auto& window : m_impl->windows) {
        if (window->app_menu)
            gtk_widget_destroy(window->app_menu);
        window->app_menu = nullptr;
    }
}

bool Shell::popup_app_menu(std::string_view label, GdkRectangle anchor)
{
    auto* window = m_impl->find(label);
    if (!window || !m_impl->app_menu || !gtk_widget_get_realized(window->window))
        return false;
    if (!window->app_menu) {
        // Attached to the window, so that its items find the window's "app" actions.
        window->app_menu = gtk_menu_new_from_model(m_impl->app_menu);
        gtk_menu_attach_to_widget(GTK_MENU(window->app_menu), window->window, nullptr);
        // Sent once the chosen item has acted, or when the menu was dismissed.
        g_signal_connect(window->app_menu, "selection-done",
            G_CALLBACK(+[](GtkMenuShell*, gpointer impl) { static_cast<Impl*>(impl)->app_menu_window.clear(); }), m_impl.get());
        if (m_impl->options.automation)
            report_when_shown(window->app_menu);
    }
    // The page's rectangle in the window's coordinates (the view need not start at its corner).
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(GTK_WIDGET(window->view), window->window, anchor.x, anchor.y, &x, &y))
        return false;
    GdkRectangle rect { x, y, std::max(1, anchor.width), std::max(1, anchor.height) };
    // The press that asked for the menu was the page's; GTK wants an event to grab the pointer and
    // keyboard with, so the menu gets one of its own, for the pointer at the current time.
    GdkWindow* native = gtk_widget_get_window(window->window);
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_RELEASE);
    trigger->button.window = GDK_WINDOW(g_object_ref(native));
    trigger->button.send_event = TRUE;
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = GDK_BUTTON_PRIMARY;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window->window));
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
        gdk_event_set_device(trigger, pointer);
    gtk_menu_popup_at_rect(GTK_MENU(window->app_menu), native, &rect, GDK_GRAVITY_SOUTH_EAST, GDK_GRAVITY_NORTH_EAST, trigger);
    gdk_event_free(trigger);
    m_impl->app_menu_window = gtk_widget_get_visible(window->app_menu) ? std::string(label) : std::string();
    return true;
}

std::string Shell::app_menu_window() const
{
    return m_impl->app_menu_window;
}

Shell::Shell(std::shared_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

Shell::~Shell() = default;

Result<void, std::string> open_display()
{
    static bool opened = false;
    if (opened)
        return {};
    // Positioning, keep-above and the taskbar hints need X11 (XWayland on a Wayland session).
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr))
        return make_error(std::string("cannot open the display"));
    main_thread_id.store(std::this_thread::get_id());
    opened = true;
    return {};
}

namespace {

// Sends an event to the page of every window of the shell, if it still exists.
void emit_to_pages(std::weak_ptr<Shell::Impl> weak, std::string name, Json const& payload)
{
    post_to_main([weak = std::move(weak), name = std::move(name), text = to_json_text(payload)] {
        auto self = weak.lock();
        if (!self)
            return;
        for (auto const& window : self->windows) {
            char const* uri = webkit_web_view_get_uri(window->view);
            if (!uri || !is_own_page(uri))
                continue;
            GVariantDict arguments;
            g_variant_dict_init(&arguments, nullptr);
            g_variant_dict_insert_value(&arguments, "name", g_variant_new_string(name.c_str()));
            g_variant_dict_insert_value(&arguments, "payload", g_variant_new_string(text.c_str()));
            self->send_to_page(*window, event_function_body, g_variant_dict_end(&arguments));
        }
    });
}

}

Result<std::unique_ptr<Shell>, std::string> Shell::create(ShellOptions options)
{
    // Nobody outside the program may drive or inspect its views.
    if (!options.automation) {
        g_unsetenv("WEBKIT_INSPECTOR_SERVER");
        g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    }
    TRY(open_display());

    auto impl = std::make_shared<Impl>();
    impl->options = std::move(options);

    WebKitWebsiteDataManager* data = impl->options.data_dir.empty()
        ? webkit_website_data_manager_new_ephemeral()
        : webkit_website_data_manager_new("base-data-directory", impl->options.data_dir.c_str(), "base-cache-directory",
            impl->options.cache_dir.empty() ? impl->options.data_dir.c_str() : impl->options.cache_dir.c_str(), nullptr);
    // The web process releases what it can (caches, then a full collection) once its footprint
    // passes a third of 300 MB, and harder past half of it, measured every 5 s. WebKit's default
    // limit (3 GB, polled every 30 s) is never reached by these pages, which then keep what every
    // screen shown once left behind (about 16 MiB less anonymous memory after a walk of the
    // screens). No kill threshold (the default): the pages are never ended for their size.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, 300);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.33);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.5);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 5);
    impl->context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data);
    // A memory cache, so that the pages' module preloads are used rather than fetched again.
    webkit_web_context_set_cache_model(impl->context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    webkit_web_context_set_automation_allowed(impl->context, impl->options.automation);
    if (impl->options.automation) {
        g_signal_connect(impl->context, "automation-started",
            G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                WebKitApplicationInfo* info = webkit_application_info_new();
                webkit_application_info_set_name(info, "kolvex");
                webkit_application_info_set_version(info, 1, 0, 9);
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                // The session drives the program's own main window.
                g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                    auto* impl = static_cast<Impl*>(data);
                    return impl->windows.empty() ? nullptr : impl->windows.front()->view;
                }),
                    data);
            }),
            impl.get());
    }

    std::string scheme(page_scheme);
    webkit_web_context_register_uri_scheme(
        impl->context, scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) { static_cast<Impl*>(data)->serve(request); }, impl.get(),
        nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // The pages' downloads (the reports' workbook) go to the download folder under a free name, and
    // the page hears whether the file landed.
    handle_downloads(impl->context, download_directory, [weak = std::weak_ptr<Impl>(impl)](DownloadOutcome const& outcome) {
        if (outcome.ok)
            emit_to_pages(weak, std::string(events::download_finished), Json { { "suggestedName", outcome.suggested_name }, { "path", outcome.path } });
        else
            emit_to_pages(weak, std::string(events::download_failed), Json { { "suggestedName", outcome.suggested_name }, { "error", outcome.error } });
    });

    WebKitWebView* first = nullptr;
    for (auto const& spec : impl->options.windows) {
        TRY(impl->create_window(spec, first));
        if (!first)
            first = impl->windows.back()->view;
    }
    return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

void Shell::post(std::function<void()> fn)
{
    post_to_main(std::move(fn));
}

void Shell::emit(std::string name, Json payload)
{
    emit_to_pages(m_impl, std::move(name), payload);
}

GtkWindow* Shell::window(std::string_view label) const
{
    auto* window = m_impl->find(label);
    return window ? GTK_WINDOW(window->window) : nullptr;
}

WebKitWebView* Shell::web_view(std::string_view label) const
{
    auto* window = m_impl->find(label);
    return window ? window->view : nullptr;
}

std::vector<std::string> Shell::labels() const
{
    std::vector<std::string> out;
    for (auto const& window : m_impl->windows)
        out.push_back(window->spec.label);
    return out;
}

void Shell::when_painted(std::string_view label, std::function<void()> fn)
{
    auto* window = m_impl->find(label);
    if (!window)
        return;
    window->paint_waiters.push_back(std::move(fn));
    if (window->loaded)
        m_impl->run_paint_probe(*window);
}

void Shell::set_addon_handler(AddonHandler handler)
{
    m_impl->options.on_addon = std::move(handler);
}

void Shell::set_window_event_handler(std::function<bool(std::string_view, host::WindowEvent)> handler)
{
    m_impl->options.on_window_event = std::move(handler);
}

int Shell::run()
{
    gtk_main();
    return m_impl->exit_code;
}

void Shell::quit(int code)
{
    std::weak_ptr<Impl> weak = m_impl;
    post_to_main([weak, code] {
        if (auto self = weak.lock())
            self->exit_code = code;
        gtk_main_quit();
    });
}

}
