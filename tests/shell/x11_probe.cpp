// Reads window state straight from the X server. Kept apart from the test sources: Xlib's macros
// (None, Bool, ...) collide with GoogleTest's names.
#include "x11_probe.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace kolvex::test {

bool has_net_wm_state(GtkWindow* window, char const* state)
{
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    if (!native)
        return false;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(native));
    Atom property = XInternAtom(display, "_NET_WM_STATE", False);
    Atom wanted = XInternAtom(display, state, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, GDK_WINDOW_XID(native), property, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) == Success
        && data) {
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            found = found || atoms[i] == wanted;
        XFree(data);
    }
    return found;
}

}

namespace kolvex::test {

namespace {

struct DisplayHandle {
    explicit DisplayHandle(std::string const& name)
        : display(XOpenDisplay(name.c_str()))
    {
    }
    ~DisplayHandle()
    {
        if (display)
            XCloseDisplay(display);
    }
    Display* display;
};

std::optional<unsigned long> find_in(Display* display, Window root, std::string const& title)
{
    char* name = nullptr;
    if (XFetchName(display, root, &name) && name) {
        bool match = title == name;
        XFree(name);
        XWindowAttributes attributes {};
        if (match && XGetWindowAttributes(display, root, &attributes) && attributes.map_state == IsViewable)
            return root;
    }
    Window parent_ignored = 0, root_ignored = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root_ignored, &parent_ignored, &children, &count))
        return std::nullopt;
    std::optional<unsigned long> found;
    for (unsigned i = 0; i < count && !found; ++i)
        found = find_in(display, children[i], title);
    if (children)
        XFree(children);
    return found;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

}

std::optional<unsigned long> x11_find_window(std::string const& display_name, std::string const& title)
{
    DisplayHandle handle(display_name);
    if (!handle.display)
        return std::nullopt;
    auto previous = XSetErrorHandler(ignore_errors);
    auto found = find_in(handle.display, DefaultRootWindow(handle.display), title);
    XSync(handle.display, False);
    XSetErrorHandler(previous);
    return found;
}

std::optional<bool> x11_is_viewable(std::string const& display_name, unsigned long window)
{
    DisplayHandle handle(display_name);
    if (!handle.display)
        return std::nullopt;
    auto previous = XSetErrorHandler(ignore_errors);
    XWindowAttributes attributes {};
    Status ok = XGetWindowAttributes(handle.display, window, &attributes);
    XSync(handle.display, False);
    XSetErrorHandler(previous);
    if (!ok)
        return std::nullopt;
    return attributes.map_state == IsViewable;
}

std::optional<ScreenRect> x11_window_rect(std::string const& display_name, unsigned long window)
{
    DisplayHandle handle(display_name);
    if (!handle.display)
        return std::nullopt;
    auto previous = XSetErrorHandler(ignore_errors);
    XWindowAttributes attributes {};
    Window child = 0;
    int x = 0, y = 0;
    bool ok = XGetWindowAttributes(handle.display, window, &attributes)
        && XTranslateCoordinates(handle.display, window, DefaultRootWindow(handle.display), 0, 0, &x, &y, &child);
    XSync(handle.display, False);
    XSetErrorHandler(previous);
    if (!ok)
        return std::nullopt;
    return ScreenRect { x, y, attributes.width, attributes.height };
}

bool x11_request_close(std::string const& display_name, unsigned long window)
{
    DisplayHandle handle(display_name);
    if (!handle.display)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(handle.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(handle.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(handle.display, window, False, NoEventMask, &event);
    XSync(handle.display, False);
    return sent != 0;
}

bool x11_click(std::string const& display_name, int x, int y)
{
    DisplayHandle handle(display_name);
    if (!handle.display)
        return false;
    bool sent = XTestFakeMotionEvent(handle.display, -1, x, y, CurrentTime)
        && XTestFakeButtonEvent(handle.display, 1, True, CurrentTime)
        && XTestFakeButtonEvent(handle.display, 1, False, CurrentTime);
    XSync(handle.display, False);
    return sent;
}

std::optional<bool> x11_has_focus(std::string const& display_name, unsigned long window)
{
    DisplayHandle handle(display_name);
    if (!handle.display)
        return std::nullopt;
    auto previous = XSetErrorHandler(ignore_errors);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(handle.display, &focus, &revert);
    bool inside = false;
    for (Window at = focus; at > PointerRoot && !inside;) {
        inside = at == window;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (inside || !XQueryTree(handle.display, at, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        at = parent == root ? 0 : parent;
    }
    XSync(handle.display, False);
    XSetErrorHandler(previous);
    return inside;
}

bool x11_move_pointer(std::string const& display_name, int x, int y)
{
    DisplayHandle handle(display_name);
    if (!handle.display)
        return false;
    bool sent = XTestFakeMotionEvent(handle.display, -1, x, y, CurrentTime);
    XSync(handle.display, False);
    return sent;
}

}
