#include "app/desktop/run.hpp"

#include "app/telemetry.hpp"
#include "platform/shell.hpp"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kolvex::app {

namespace {

[[noreturn]] void stop(std::string const& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::exit(1);
}

std::filesystem::path app_dir(char const* base)
{
    return std::filesystem::path(base) / "com.kolvex.app" / "webview";
}

}

void run()
{
    // 1. Logging and error reporting.
    telemetry::init();

    g_set_prgname("com.kolvex.app");
    g_set_application_name("Kolvex");

    // The application from its configuration: the two windows, hidden, on the embedded pages.
    platform::ShellOptions options;
    options.assets = platform::ui_assets();
    options.data_dir = app_dir(g_get_user_data_dir());
    options.cache_dir = app_dir(g_get_user_cache_dir());
    options.on_command = [](platform::Invocation) { return false; };
    auto shell = platform::Shell::create(std::move(options));
    if (shell.is_error())
        stop("error while building the application: " + shell.error());

    // The setup hook: show the main window.
    GtkWindow* main_window = shell.value()->window(platform::main_window_label);
    gtk_window_set_position(main_window, GTK_WIN_POS_CENTER);
    gtk_window_present(main_window);
    if (std::getenv("KOLVEX_STARTUP_TRACE")) {
        shell.value()->when_painted(platform::main_window_label, [] {
            std::fprintf(stderr, "kolvex: main window painted\n");
            std::fflush(stderr);
        });
    }

    std::exit(shell.value()->run());
}

}
