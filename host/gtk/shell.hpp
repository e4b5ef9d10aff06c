#pragma once
// The GTK 3 + WebKitGTK shell: fills the hooks of host/core for one platform.

#include "core/config.hpp"
#include "core/services.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace veloria::gtk {

struct ShellOptions {
    // Let WebKitWebDriver drive the app (test build only).
    bool automation = false;
    // Dialogs other than the native ones (test build only); gets the parent window.
    std::function<std::unique_ptr<DialogPort>(GtkWindow*)> makeDialogs;
};

// The whole program: configuration on its own thread, then the shell. Returns the exit status.
int runApplication(const ShellOptions& options);

// Runs the window and its event loop until the window closes; throws on failure.
int runShell(AppConfig& config, const ShellOptions& options);

std::unique_ptr<DialogPort> makeNativeDialogs(GtkWindow* parent);

}  // namespace veloria::gtk
