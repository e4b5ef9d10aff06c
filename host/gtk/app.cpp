// Start-up of the GTK shell: web context, profile, scheme, services, window, main loop.
#include "gtk/internal.hpp"

#include "core/embedded.hpp"
#include "core/locale.hpp"
#include "core/startup.hpp"

#include <dlfcn.h>
#include <glib-unix.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>

#include <iostream>
#include <list>
#include <optional>
#include <stdexcept>
#include <string>

namespace veloria::gtk {

namespace {

// Beside the web view's profile, in the same folder of the user's data directory.
std::filesystem::path eventDatabasePath(const AppIdentity& identity) {
    return std::filesystem::path(g_get_user_data_dir()) / identity.identifier / "events.sqlite";
}

std::filesystem::path accountsPath(const AppIdentity& identity) {
    return std::filesystem::path(g_get_user_data_dir()) / identity.identifier / "accounts.json";
}

WebKitWebContext* makeContext(const AppIdentity& identity) {
    // Local storage lives in this profile: its place must never change.
    gchar* data = g_build_filename(g_get_user_data_dir(), identity.identifier.c_str(), nullptr);
    gchar* cache = g_build_filename(g_get_user_cache_dir(), identity.identifier.c_str(), nullptr);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data, "base-cache-directory", cache, nullptr);
    g_free(data);
    g_free(cache);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);

    // navigator.language would follow LANG verbatim ("C" under C.UTF-8).
    std::vector<std::string> names;
    for (const gchar* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
    std::vector<std::string> tags = preferredLanguages(names);
    std::vector<const gchar*> list;
    for (const auto& tag : tags) list.push_back(tag.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

// The network process writes local storage when its connection to us drops. Leaving before it has
// done so is harmless on its own, but anything that ends our whole process group once we are gone
// (a session manager, a test harness) would cut that last write short. So wait for the helpers,
// within a bound, before leaving.
void waitForHelperProcesses(int timeoutMs) {
    for (int waited = 0; waited < timeoutMs;) {
        pid_t pid = waitpid(-1, nullptr, WNOHANG);
        if (pid < 0 && errno == ECHILD) return;
        if (pid > 0) continue;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(5000);
        waited += 5;
    }
}

// The page is drawn in software and reaches the window as shared memory, so this process never
// draws with GL; yet WebKit opens an EGL display here while it starts the web process, and with
// Mesa that maps LLVM: measured here, 16 MiB more and some 40 ms later to the first frame.
// libglvnd reads its vendor list once, at its first call, so an empty list read now keeps EGL
// out of this process. The variable is put back at once: helper processes (the web process
// needs EGL) start later and inherit the user's environment unchanged.
void keepEglOutOfThisProcess() {
    using QueryString = const char* (*)(void* display, int name);
    auto query = reinterpret_cast<QueryString>(dlsym(RTLD_DEFAULT, "eglQueryString"));
    if (!query) return;
    ScopedVariable noVendors("__EGL_VENDOR_LIBRARY_FILENAMES", "");
    constexpr int kEglExtensions = 0x3055;
    query(nullptr, kEglExtensions);  // EGL_NO_DISPLAY: loads the (empty) vendor list, nothing else
}

GdkPixbuf* notificationIcon(GList* icons) {
    for (GList* it = icons; it; it = it->next)
        if (gdk_pixbuf_get_width(GDK_PIXBUF(it->data)) == 128) return GDK_PIXBUF(it->data);
    return icons ? GDK_PIXBUF(g_list_last(icons)->data) : nullptr;
}

}  // namespace

ScopedVariable::ScopedVariable(const char* name, const char* value) : name_(name), set_(value != nullptr) {
    if (!set_) return;
    if (const char* old = g_getenv(name)) saved_ = old;
    g_setenv(name, value, TRUE);
}

ScopedVariable::~ScopedVariable() {
    if (!set_) return;
    if (saved_)
        g_setenv(name_, saved_->c_str(), TRUE);
    else
        g_unsetenv(name_);
}

int runShell(AppConfig& config, const ShellOptions& options) {
    // The page is drawn in software (see makeSettings), so frames reach the window best as
    // shared memory. The DMA-BUF path would set up EGL before the web process may start:
    // measured here, about 60 ms later to the first frame and 5 MB more, for nothing.
    // A user's own setting of the variable wins, and then this process keeps its EGL.
    if (!g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) {
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
        keepEglOutOfThisProcess();
    }
    g_set_prgname(config.identity.identifier.c_str());
    g_set_application_name(config.identity.productName.c_str());
    {
        // GTK 3 on X11 loads GLX, Mesa and LLVM here to pick visuals for GL drawing, which this
        // process never does (frames arrive as shared memory): measured, gtk_init 80-105 -> 17-31 ms,
        // 51 MiB less memory, the web process starts ~70 ms earlier. GDK reads the variable once, in
        // gtk_init; a user's own setting wins, and helpers get the caller's environment.
        ScopedVariable noGl("GDK_GL", g_getenv("GDK_GL") ? nullptr : "disable");
        if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
    }
    // WM_CLASS matches the desktop file's StartupWMClass (gtk_init would capitalise it).
    gdk_set_program_class(config.identity.identifier.c_str());

    Runtime runtime(config, options);
    // Services in order: dialogs, files, notifications; their page scripts follow the bridge.
    runtime.scripts = options.firstScripts;
    for (auto& script : pageScripts()) runtime.scripts.push_back(std::move(script));
    runtime.icons = loadWindowIcons();
    if (runtime.icons) gtk_window_set_default_icon_list(runtime.icons);
    runtime.notifier = makeNotifier(config.identity, notificationIcon(runtime.icons));
    runtime.tasks = makeTaskRunner();
    runtime.store = std::make_unique<StoreService>(eventDatabasePath(config.identity), *runtime.tasks);
    runtime.store->openEarly();
    runtime.http = makeHttpClient(config.identity);
    runtime.secrets = makeKeyring(config.identity);
    runtime.dav = std::make_unique<DavService>(accountsPath(config.identity), *runtime.http, *runtime.secrets, *runtime.tasks);
    runtime.fontConfig = writeFontConfig(config.identity);

    runtime.context = makeContext(config.identity);
    registerAssetScheme(runtime.context, config.assets);

    std::list<std::unique_ptr<BrowserWindow>> windows;
    WindowFactory openWindow = [&](bool automation) {
        // The view's web process starts while it is created and loaded, and keeps this environment.
        auto fonts = fontsForWebProcess(runtime);
        auto& window = windows.emplace_back(std::make_unique<BrowserWindow>(runtime, automation));
        window->load();
        return window->view();
    };
    if (options.openWindows)
        options.openWindows(runtime.context, config.identity, openWindow);
    else
        openWindow(false);

    // A polite stop closes the window like the user would.
    auto stop = +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGTERM, stop, nullptr);
    g_unix_signal_add(SIGINT, stop, nullptr);

    gtk_main();

    windows.clear();
    g_object_unref(runtime.context);
    g_list_free_full(runtime.icons, g_object_unref);
    waitForHelperProcesses(2000);
    return 0;
}

int runApplication(const ShellOptions& options) {
    return runHost([] { return buildAppConfig(embeddedAssets()); },
                   [&options](AppConfig& config) { return runShell(config, options); }, std::cerr);
}

}  // namespace veloria::gtk
