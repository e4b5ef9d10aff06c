#pragma once
// The GTK 3 + WebKitGTK shell: fills the hooks of host/core for one platform.

#include "core/config.hpp"
#include "core/services.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace veloria::gtk {

// Opens one more main window and returns its web view.
using WindowFactory = std::function<WebKitWebView*(bool controlledByAutomation)>;

// The shipped program uses the defaults; only the test build changes them.
struct ShellOptions {
    // When set, the shell opens no window of its own: the hook gets the web
    // context and opens windows through the factory (WebDriver automation).
    std::function<void(WebKitWebContext*, const AppIdentity&, WindowFactory)> openWindows;
    // Copy the page's console messages to standard output (test build only).
    bool consoleToStdout = false;
    // Dialogs other than the native ones (test build only); gets the parent window.
    std::function<std::unique_ptr<DialogPort>(GtkWindow*)> makeDialogs;
    // Page scripts injected at document start before the host's own (test build only).
    std::vector<std::string> firstScripts;
};

// The whole program: configuration on its own thread, then the shell. Returns the exit status.
int runApplication(const ShellOptions& options);

// Runs the window and its event loop until the window closes; throws on failure.
int runShell(AppConfig& config, const ShellOptions& options);

std::unique_ptr<DialogPort> makeNativeDialogs(GtkWindow* parent);

}  // namespace veloria::gtk
