#pragma once
// Pieces of the GTK shell shared between its source files.

#include "gtk/compat.hpp"
#include "gtk/net.hpp"
#include "gtk/shell.hpp"

#include "core/dispatcher.hpp"
#include "core/path_scope.hpp"
#include "core/services.hpp"
#include "core/store_service.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veloria::gtk {

// Sets an environment variable for this object's lifetime, then puts back the caller's value (or
// its absence): settings meant for one step of this process, or for the helpers WebKit starts
// during it, must not reach processes started later. A null value leaves the variable alone.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    bool set_ = false;
    std::optional<std::string> saved_;
};

// State of one run, shared by its windows.
struct Runtime {
    Runtime(AppConfig& c, ShellOptions o) : config(c), options(std::move(o)) {}
    AppConfig& config;
    ShellOptions options;
    WebKitWebContext* context = nullptr;
    std::vector<std::string> scripts;
    GList* icons = nullptr;  // GdkPixbuf*, smallest first
    PathScope scope;
    std::unique_ptr<NotificationPort> notifier;
    std::unique_ptr<TaskPort> tasks;
    std::unique_ptr<StoreService> store;
    std::unique_ptr<HttpPort> http;
    std::unique_ptr<SecretPort> secrets;
    std::unique_ptr<DavService> dav;
    std::string fontConfig;  // private fontconfig file of the web processes; empty: none
    int openWindows = 0;
};

// The private fontconfig file, set only while a web process may start (web processes of this app
// read it; nothing else the app starts later inherits it).
inline ScopedVariable fontsForWebProcess(const Runtime& runtime) {
    return ScopedVariable("FONTCONFIG_FILE", runtime.fontConfig.empty() ? nullptr : runtime.fontConfig.c_str());
}

// A top-level window holding the web view that shows the page, with the
// page's own dispatcher: its window commands act on this window.
class BrowserWindow final : public WindowPort {
public:
    BrowserWindow(Runtime& runtime, bool automation);
    ~BrowserWindow() override;
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;

    WebKitWebView* view() const { return view_; }
    GtkWindow* window() const { return window_; }
    void load();

    void show() override;
    void maximize() override;
    void unmaximize() override;
    void setSize(LogicalSize size) override;
    PhysicalSize innerSize() const override;
    double scaleFactor() const override;
    bool isMaximized() const override;
    bool isMinimized() const override;
    bool isVisible() const override;
    bool isFocused() const override;
    std::optional<LogicalSize> workArea() const override;

    void emit(const std::string& event, const Json& payload);

private:
    static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
    static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
    static void onSizeAllocate(GtkWidget*, GdkRectangle*, gpointer);
    static gboolean onWindowState(GtkWidget*, GdkEventWindowState*, gpointer);
    static void onDestroy(GtkWidget*, gpointer);
    GdkRectangle monitorWorkArea() const;

    Runtime& runtime_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    std::unique_ptr<DialogPort> dialogs_;
    Dispatcher dispatcher_;
    EventRegistry events_;
    PhysicalSize lastEmitted_{};
    bool minimized_ = false;
    int crashes_ = 0;
};

void registerAssetScheme(WebKitWebContext* context, const AssetTable& assets);
std::unique_ptr<NotificationPort> makeNotifier(const AppIdentity& identity, GdkPixbuf* icon);
std::unique_ptr<TaskPort> makeTaskRunner();
GList* loadWindowIcons();
// Writes the web processes' fontconfig file and returns its path; empty when there is none to use.
std::string writeFontConfig(const AppIdentity& identity);

}  // namespace veloria::gtk
