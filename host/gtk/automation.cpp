// Test build only: lets WebKitWebDriver start and drive the app.
#include "gtk/automation.hpp"

#include <cstdio>

namespace veloria::gtk {

namespace {

struct Session {
    WindowFactory openWindow;
    std::string version;
};

// Each web view the driver asks for is a main window like the normal one.
WebKitWebView* onCreateWebView(WebKitAutomationSession*, gpointer data) {
    WebKitWebView* view = static_cast<Session*>(data)->openWindow(true);
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer) {
        gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    }), nullptr);
    return view;
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* state = static_cast<Session*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    // The driver's browserName capability must equal this name.
    webkit_application_info_set_name(info, kAutomationBrowserName);
    unsigned major = 1, minor = 0, micro = 0;
    std::sscanf(state->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateWebView), data);
}

}  // namespace

void enableAutomation(ShellOptions& options) {
    options.openWindows = [](WebKitWebContext* context, const AppIdentity& identity, WindowFactory openWindow) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        auto* session = new Session{std::move(openWindow), identity.version};  // lives as long as the process
        g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), session);
    };
}

}  // namespace veloria::gtk
