#pragma once
// Test build only: WebDriver automation of the app.

#include "gtk/shell.hpp"

namespace veloria::gtk {

inline constexpr const char* kAutomationBrowserName = "veloria-calendar";

// The app then opens no window by itself; WebKitWebDriver's session asks for them.
void enableAutomation(ShellOptions& options);

}  // namespace veloria::gtk
