#pragma once
// Pieces of the GTK shell shared between its source files.

#include "gtk/compat.hpp"
#include "gtk/shell.hpp"

#include "core/dispatcher.hpp"
#include "core/path_scope.hpp"
#include "core/services.hpp"
#include "core/store_service.hpp"

#include <memory>
#include <string>
#include <vector>

namespace veloria::gtk {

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
    int openWindows = 0;
};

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

}  // namespace veloria::gtk
