// The main window: GTK window, web view, page bridge and window operations.
#include "gtk/internal.hpp"

#include <algorithm>
#include <cmath>

namespace veloria::gtk {

namespace {

// The prefix ends in a slash, so a longer host that merely starts with the same letters does not
// match. A null address is refused, and about:blank must match exactly.
bool sameOrigin(const char* uri) {
    static const std::string prefix = std::string(kScheme) + "://" + kHost + "/";
    return uri && (g_str_has_prefix(uri, prefix.c_str()) || g_strcmp0(uri, "about:blank") == 0);
}

// The caller owns the returned settings; the constructor drops that reference once the view has
// been created with them.
WebKitSettings* makeSettings(const ShellOptions& options) {
    WebKitSettings* settings = webkit_settings_new();
    // Measured on these GPU-less machines, idle total PSS of app + web + network
    // process with this page: about 215 MB with NEVER against 275-290 MB with the
    // default policy, and the same time to the first shown frame (0.7-0.9 s).
    // Without a GPU, compositing runs on llvmpipe and buys nothing for a page of
    // plain HTML and CSS with short transitions; the software path draws it smoothly.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.consoleToStdout);
    return settings;
}

}  // namespace

// Builds the window, the web view and the command services, but neither shows the window nor loads
// the page; show() and load() do that. The runtime is kept by reference and must outlive this
// object.
BrowserWindow::BrowserWindow(Runtime& runtime, bool automation)
    : runtime_(runtime), dispatcher_(runtime.config.permissions) {
    const WindowSettings& ws = runtime.config.window;
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // GTK holds its own reference to a toplevel. This extra one keeps window_ valid through
    // gtk_widget_destroy, until the destructor or onDestroy releases it.
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, ws.title.c_str());
    gtk_window_set_resizable(window_, ws.resizable);
    gtk_window_set_decorated(window_, ws.decorations);
    gtk_window_set_accept_focus(window_, ws.focus);
    gtk_window_set_focus_on_map(window_, ws.focus);
    if (runtime.icons) gtk_window_set_icon_list(window_, runtime.icons);

    GdkGeometry hints{};
    hints.min_width = ws.minSize.width;
    hints.min_height = ws.minSize.height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);

    // Centre the default size on the work area once, by an explicit position:
    // a size the page applies before showing keeps this top-left corner.
    GdkRectangle area = monitorWorkArea();
    LogicalSize size = clampWindowSize(ws.size, ws.minSize, LogicalSize{area.width, area.height});
    gtk_window_set_default_size(window_, size.width, size.height);
    // A 1200x800 window in a 1920x1053 work area that starts at (0, 27) goes to x = 360 and y = 27
    // + 126 = 153. The max keeps the corner inside the area when the window is larger than it.
    if (ws.centred)
        gtk_window_move(window_, area.x + std::max(0, (area.width - size.width) / 2),
                        area.y + std::max(0, (area.height - size.height) / 2));

    content_ = webkit_user_content_manager_new();
    // Added in the runtime's order, for the top frame only, ahead of the page's own scripts. The
    // manager keeps its own reference, so ours is dropped at once.
    for (const auto& script : runtime.scripts) {
        WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, user);
        webkit_user_script_unref(user);
    }
    // Connect before registering, or the first messages have no listener.
    g_signal_connect(content_, "script-message-with-reply-received::veloria", G_CALLBACK(onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, "veloria", nullptr);

    WebKitSettings* settings = makeSettings(runtime.options);
    view_ = WEBKIT_WEB_VIEW(compat::newWebView(runtime.context, content_, settings, automation));
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));

    // Each handler gets this as a plain pointer, so the handlers must be disconnected before the
    // object goes; the destructor and onDestroy see to that.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onProcessTerminated), this);
    g_signal_connect(window_, "size-allocate", G_CALLBACK(onSizeAllocate), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);

    // The dialogs need the finished window as parent, and have to exist before registerServices,
    // which is handed a reference to them.
    dialogs_ = runtime.options.makeDialogs ? runtime.options.makeDialogs(window_) : makeNativeDialogs(window_);
    registerServices(dispatcher_, runtime.config, Ports{*this, *dialogs_, *runtime.notifier, *runtime.tasks},
                     runtime.scope, events_);
    // The store and the DAV service belong to the runtime, but the dispatcher is this window's
    // own, so they register again for each window.
    runtime.store->registerCommands(dispatcher_);
    runtime.dav->registerCommands(dispatcher_);
    ++runtime_.openWindows;
}

// Covers two cases. If the window still exists, the handlers go first, so destroying it does not
// run onDestroy and openWindows is left alone. If onDestroy has already run, window_ is null and
// only the content manager remains to be released.
BrowserWindow::~BrowserWindow() {
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        if (view_) g_signal_handlers_disconnect_by_data(view_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
        g_object_unref(window_);
    }
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
}

void BrowserWindow::load() { webkit_web_view_load_uri(view_, runtime_.config.window.url.c_str()); }

// --- page bridge ---------------------------------------------------------

gboolean BrowserWindow::onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                        gpointer data) {
    // The page's call arrives as one string, and its answer goes back through the reply, now or
    // later. Returning TRUE tells WebKit that the reply is taken care of.
    auto* self = static_cast<BrowserWindow*>(data);
    if (!jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "malformed host call");
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    // Answers may come later (dialogs, disk): keep the reply and its context alive until then.
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    webkit_script_message_reply_ref(reply);
    // Must be called exactly once for each message. It drops both references at its end, so a
    // second call would touch released objects, and no call at all would leak them. Copies of the
    // closure share the same two pointers.
    Reply answer([reply, context](bool ok, const std::string& result) {
        if (ok) {
            JSCValue* js = jsc_value_new_string(context, result.c_str());
            webkit_script_message_reply_return_value(reply, js);
            g_object_unref(js);
        } else {
            webkit_script_message_reply_return_error_message(reply, result.c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    });
    self->dispatcher_.dispatch(text, answer);
    // Freed as soon as dispatch returns, so work that answers later must not hold on to this
    // pointer.
    g_free(text);
    return TRUE;
}

// Sends an event to the page, or nothing if no one listens for it. The payload travels as JSON
// text in a named argument, not spliced into the script, so quotes in it cannot break the call.
// The script's own check covers a document without the host object.
void BrowserWindow::emit(const std::string& event, const Json& payload) {
    if (!events_.hasListeners(event)) return;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload.dump().c_str()));
    webkit_web_view_call_async_javascript_function(
        view_, "if (window.__veloriaHost) window.__veloriaHost._emit(event, payload);", -1,
        g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The page may not navigate away from its own origin (a dropped file or a
// stray link would otherwise replace the calendar), nor open windows.
gboolean BrowserWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer) {
    // Refused whatever the address, even one of the page's own origin.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!sameOrigin(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    // Leaves the decision to WebKit's default handling: navigation within the origin, and
    // decisions about responses.
    return FALSE;
}

void BrowserWindow::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document starts without subscriptions.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<BrowserWindow*>(data)->events_.clear();
}

void BrowserWindow::onProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    // The host itself asked for this end, so it is not counted as a crash.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // Every change was stored when it was made, so a reload loses nothing; a
    // web process that cannot start at all must not make the host spin.
    auto* self = static_cast<BrowserWindow*>(data);
    // Counting from zero, the first three crashes reload the page and the fourth leaves it as it
    // is.
    if (++self->crashes_ > 3) {
        g_warning("web process terminated (%d) again; giving up", static_cast<int>(reason));
        return;
    }
    g_warning("web process terminated (%d); reloading the page", static_cast<int>(reason));
    // Held in a variable so that it lasts past the reload call; a discarded result would be gone
    // before the reload starts.
    auto fonts = fontsForWebProcess(self->runtime_);
    webkit_web_view_reload(view);
}

// --- window operations ---------------------------------------------------

void BrowserWindow::show() { gtk_window_present(window_); }

void BrowserWindow::maximize() { gtk_window_maximize(window_); }

void BrowserWindow::unmaximize() { gtk_window_unmaximize(window_); }

// Sets the inner size in logical pixels. A visible window is only resized; a hidden one may also
// be moved.
void BrowserWindow::setSize(LogicalSize size) {
    gtk_window_resize(window_, size.width, size.height);
    if (gtk_widget_get_visible(GTK_WIDGET(window_))) return;
    // Before the first show: keep the centred top-left corner, unless the new
    // size would then reach past the work area.
    GdkRectangle area = monitorWorkArea();
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    // With a work area from 0 to 1920 and x = 360, a width of 1700 allows at most x = 220, so the
    // window moves there. A width of 2000 would give -80, which the max raises to the area's left
    // edge. The height works the same way.
    int nx = std::max(area.x, std::min(x, area.x + area.width - size.width));
    int ny = std::max(area.y, std::min(y, area.y + area.height - size.height));
    if (nx != x || ny != y) gtk_window_move(window_, nx, ny);
}

// Gives physical pixels: 1200x800 at scale 2 becomes 2400x1600. setSize and workArea use logical
// ones.
PhysicalSize BrowserWindow::innerSize() const {
    int width = 0, height = 0;
    // Before the window is shown its allocation does not yet reflect the real size, so the other
    // branch asks for the size the window is going to have.
    if (gtk_widget_get_realized(GTK_WIDGET(window_)) && gtk_widget_get_visible(GTK_WIDGET(window_))) {
        width = gtk_widget_get_allocated_width(GTK_WIDGET(window_));
        height = gtk_widget_get_allocated_height(GTK_WIDGET(window_));
    } else {
        gtk_window_get_size(window_, &width, &height);
    }
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    return {width * scale, height * scale};
}

double BrowserWindow::scaleFactor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

bool BrowserWindow::isMaximized() const { return gtk_window_is_maximized(window_); }

// Kept by onWindowState from the latest state event; GTK is not asked here.
bool BrowserWindow::isMinimized() const { return minimized_; }

bool BrowserWindow::isVisible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

bool BrowserWindow::isFocused() const { return gtk_window_is_active(window_); }

// The largest inner size that fits the monitor, in logical pixels. While the window is hidden no
// frame can be measured, so the whole work area is returned.
std::optional<LogicalSize> BrowserWindow::workArea() const {
    GdkRectangle area = monitorWorkArea();
    // The inner size plus the window manager's frame must fit.
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_)); gdk && gtk_widget_get_visible(GTK_WIDGET(window_))) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        // A frame of 1200x837 around an inner size of 1200x800 takes 37 off the height and nothing
        // off the width. The max ignores a frame reported smaller than the window.
        area.width -= std::max(0, frame.width - gdk_window_get_width(gdk));
        area.height -= std::max(0, frame.height - gdk_window_get_height(gdk));
    }
    // Also catches the all-zero rectangle that monitorWorkArea returns when there is no monitor.
    if (area.width <= 0 || area.height <= 0) return std::nullopt;
    return LogicalSize{area.width, area.height};
}

// Tries the monitor a visible window is on, then the primary one, then the first. GDK may report
// no primary monitor, which is why the last step is needed.
GdkRectangle BrowserWindow::monitorWorkArea() const {
    GdkRectangle area{0, 0, 0, 0};
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_)); gdk && gtk_widget_get_visible(GTK_WIDGET(window_)))
        monitor = gdk_display_get_monitor_at_window(display, gdk);
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) gdk_monitor_get_workarea(monitor, &area);
    return area;
}

void BrowserWindow::onSizeAllocate(GtkWidget*, GdkRectangle*, gpointer data) {
    auto* self = static_cast<BrowserWindow*>(data);
    if (!gtk_widget_get_visible(GTK_WIDGET(self->window_))) return;
    PhysicalSize size = self->innerSize();
    // GTK allocates again without a change of size, for instance when the content is laid out
    // anew; the page hears only of real changes.
    if (size.width == self->lastEmitted_.width && size.height == self->lastEmitted_.height) return;
    // Stored even if emit finds no listener, so a page that subscribes later gets the next change,
    // not the current size.
    self->lastEmitted_ = size;
    self->emit("window.resized", Json{{"width", size.width}, {"height", size.height}});
}

gboolean BrowserWindow::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    // new_window_state holds the full set of flags, so a restored window clears the field again.
    // FALSE lets other handlers see the event.
    static_cast<BrowserWindow*>(data)->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

// Runs when GTK destroys the window, such as after the user closes it. It lets go of the view and
// the window and nulls both pointers, so the destructor does not release them again; the object
// itself is not deleted here.
void BrowserWindow::onDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<BrowserWindow*>(data);
    g_signal_handlers_disconnect_by_data(self->view_, self);
    self->view_ = nullptr;
    g_object_unref(self->window_);
    self->window_ = nullptr;
    // The main loop ends with the last open window, not with the first one closed.
    if (--self->runtime_.openWindows == 0) gtk_main_quit();
}

}  // namespace veloria::gtk
