/*
 * Turns calls from one window's page into actions on the host. registerServices puts one handler
 * per command name on the dispatcher; a handler reads its JSON arguments through the small helpers
 * here, which throw std::invalid_argument on bad input, then works through a port, the path scope
 * or the event registry and answers through its Reply. A file dialog and the file commands are
 * tied together by the shared scope: a picked path is granted there, and reads and writes check it
 * before any disk work starts. The handlers run after registration has returned, so the ports,
 * scope and registry must outlive them, while configuration values are copied in.
 */
#include "core/services.hpp"

#include "core/files.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace veloria {

// One counter serves all event names, so two events do not share an id. clear() leaves the counter
// alone, so ids handed out before it do not come back for new listeners.
unsigned EventRegistry::listen(const std::string& event) {
    unsigned id = next_++;
    listeners_[event].insert(id);
    return id;
}

// Name and id must both match: an id registered under another event gives false and removes
// nothing.
bool EventRegistry::unlisten(const std::string& event, unsigned id) {
    auto it = listeners_.find(event);
    if (it == listeners_.end() || it->second.erase(id) == 0) return false;
    // hasListeners only looks for the key, so an empty set left behind would still count as a
    // listener.
    if (it->second.empty()) listeners_.erase(it);
    return true;
}

bool EventRegistry::hasListeners(const std::string& event) const { return listeners_.contains(event); }

LogicalSize clampWindowSize(LogicalSize requested, LogicalSize minimum, std::optional<LogicalSize> workArea) {
    LogicalSize size = requested;
    // A work area with a zero or negative side counts as unknown; otherwise it would squeeze the
    // size down to nothing before the minimum applies.
    if (workArea && workArea->width > 0 && workArea->height > 0) {
        size.width = std::min(size.width, workArea->width);
        size.height = std::min(size.height, workArea->height);
    }
    // The minimum comes last and so wins over a smaller work area. With a minimum of 400x500 and a
    // work area of 1600x900, a request for 2000x300 becomes 1600x300 above and 1600x500 here.
    size.width = std::max(size.width, minimum.width);
    size.height = std::max(size.height, minimum.height);
    return size;
}

std::vector<std::string> pageScripts() {
    std::vector<std::string> scripts;
    for (const char* name : {"/bridge.js", "/dialog.js", "/notification.js"}) {
        auto files = embeddedScripts();
        auto it = std::find_if(files.begin(), files.end(), [&](const EmbeddedFile& f) { return std::string_view(f.path) == name; });
        // A missing script stops the whole list instead of being left out, so a returned list
        // holds all three in the order named above.
        if (it == files.end()) throw std::runtime_error(std::string("missing page script ") + name);
        // The length comes from the embedded size, not from a terminating zero.
        scripts.emplace_back(reinterpret_cast<const char*>(it->data), it->size);
    }
    return scripts;
}

namespace {

// Absent and null both give the fallback, but an empty string is returned as it is. Any other type
// throws, naming the argument.
std::string stringArg(const Json& args, const char* name, std::string fallback = {}) {
    auto it = args.find(name);
    if (it == args.end() || it->is_null()) return fallback;
    if (!it->is_string()) throw std::invalid_argument(std::string("argument ") + name + " must be a string");
    return it->get<std::string>();
}

int sizeArg(const Json& args, const char* name) {
    const Json* source = &args;
    // Takes both {"width": 800} and {"size": {"width": 800}}. Once "size" is an object, only its
    // fields count and a width beside it is ignored.
    if (auto nested = args.find("size"); nested != args.end() && nested->is_object()) source = &*nested;
    auto it = source->find(name);
    if (it == source->end() || !it->is_number()) throw std::invalid_argument(std::string("argument ") + name + " must be a number");
    double value = it->get<double>();
    // Checked before rounding, so the result fits an int. 800.4 becomes 800, while 0.6 is refused
    // although it would round to 1.
    if (!std::isfinite(value) || value < 1 || value > 100000) throw std::invalid_argument(std::string("argument ") + name + " is out of range");
    return static_cast<int>(std::lround(value));
}

// Window commands name their window; the page may only address its own.
void checkLabel(const Json& args, const std::string& label) {
    // The window's own label is the fallback, so a call that names no window passes.
    std::string target = stringArg(args, "label", label);
    if (target != label) throw std::invalid_argument("window not found: " + target);
}

}  // namespace

// Title, default path and filter names of the wrong type throw; a malformed "multiple", "filters"
// list or extension is skipped, and the dialog still opens without it.
FileDialogRequest parseFileDialog(FileDialogRequest::Kind kind, const Json& args) {
    FileDialogRequest request;
    request.kind = kind;
    request.title = stringArg(args, "title");
    request.defaultPath = stringArg(args, "defaultPath");
    // Only an Open request can become multiple; for Save the flag stays false whatever the page
    // sends.
    if (auto multiple = args.find("multiple"); multiple != args.end() && multiple->is_boolean())
        request.multiple = kind == FileDialogRequest::Kind::Open && multiple->get<bool>();
    if (auto filters = args.find("filters"); filters != args.end() && filters->is_array()) {
        for (const auto& item : *filters) {
            if (!item.is_object()) continue;
            FileFilter filter{stringArg(item, "name"), {}};
            if (auto exts = item.find("extensions"); exts != item.end() && exts->is_array())
                for (const auto& ext : *exts)
                    if (ext.is_string() && !ext.get<std::string>().empty()) filter.extensions.push_back(ext.get<std::string>());
            // A filter left without a usable extension is dropped: {"name": "All", "extensions":
            // [""]} adds nothing.
            if (!filter.extensions.empty()) request.filters.push_back(std::move(filter));
        }
    }
    return request;
}

// Ports is passed by value but holds references, so a handler that captures one of them by
// reference reaches the port object itself, not this function's parameter.
void registerServices(Dispatcher& d, const AppConfig& config, Ports ports, PathScope& scope, EventRegistry& events) {
    const std::string label = config.window.label;
    WindowPort& window = ports.window;

    // Window control.
    auto windowCommand = [&d, label](const char* name, std::function<Json()> action) {
        // The label is checked before the action runs, so a call for another window throws without
        // touching this one.
        d.on(name, [label, action](const Json& args, const Reply& reply) {
            checkLabel(args, label);
            reply.resolve(action());
        });
    };
    windowCommand("window.show", [&window] { window.show(); return Json(); });
    windowCommand("window.maximize", [&window] { window.maximize(); return Json(); });
    windowCommand("window.unmaximize", [&window] { window.unmaximize(); return Json(); });
    windowCommand("window.toggleMaximize", [&window] {
        window.isMaximized() ? window.unmaximize() : window.maximize();
        return Json();
    });
    windowCommand("window.innerSize", [&window] {
        // These are physical pixels, while window.setSize takes logical ones. At a scale factor of
        // 2, a width of 1600 here corresponds to 800 there.
        PhysicalSize size = window.innerSize();
        return Json{{"width", size.width}, {"height", size.height}};
    });
    windowCommand("window.scaleFactor", [&window] { return Json(window.scaleFactor()); });
    windowCommand("window.isMaximized", [&window] { return Json(window.isMaximized()); });
    windowCommand("window.isMinimized", [&window] { return Json(window.isMinimized()); });
    windowCommand("window.isVisible", [&window] { return Json(window.isVisible()); });
    windowCommand("window.isFocused", [&window] { return Json(window.isFocused()); });
    // A copy for the handlers below. They answer with the configured values and do not ask the
    // window for its present state.
    const WindowSettings settings = config.window;
    windowCommand("window.title", [settings] { return Json(settings.title); });
    windowCommand("window.isFullscreen", [settings] { return Json(settings.fullscreen); });
    windowCommand("window.isDecorated", [settings] { return Json(settings.decorations); });
    windowCommand("window.isResizable", [settings] { return Json(settings.resizable); });
    windowCommand("window.isMaximizable", [settings] { return Json(settings.maximizable); });
    windowCommand("window.isMinimizable", [settings] { return Json(settings.minimizable); });
    windowCommand("window.isClosable", [settings] { return Json(settings.closable); });
    windowCommand("window.isAlwaysOnTop", [settings] { return Json(settings.alwaysOnTop); });
    windowCommand("window.isEnabled", [] { return Json(true); });
    d.on("window.setSize", [label, &window, settings](const Json& args, const Reply& reply) {
        checkLabel(args, label);
        // Both sides are validated before the window is touched, so a bad height does not leave a
        // half-applied width. The work area is asked for on each call, not remembered.
        LogicalSize requested{sizeArg(args, "width"), sizeArg(args, "height")};
        window.setSize(clampWindowSize(requested, settings.minSize, window.workArea()));
        reply.resolve();
    });

    // Application information.
    const AppIdentity identity = config.identity;
    d.on("app.name", [identity](const Json&, const Reply& reply) { reply.resolve(identity.productName); });
    d.on("app.version", [identity](const Json&, const Reply& reply) { reply.resolve(identity.version); });
    d.on("app.identifier", [identity](const Json&, const Reply& reply) { reply.resolve(identity.identifier); });
    d.on("app.supportsMultipleWindows", [](const Json&, const Reply& reply) { reply.resolve(false); });

    // Events from the host to the page.
    d.on("event.listen", [&events](const Json& args, const Reply& reply) {
        std::string event = stringArg(args, "event");
        // stringArg gives an empty string for a missing or null name, so this one test covers
        // those cases too.
        if (event.empty()) throw std::invalid_argument("argument event must be a non-empty string");
        reply.resolve(events.listen(event));
    });
    d.on("event.unlisten", [&events](const Json& args, const Reply& reply) {
        auto id = args.find("id");
        // Negative numbers and fractions are refused, as listen hands out unsigned ids.
        if (id == args.end() || !id->is_number_unsigned()) throw std::invalid_argument("argument id must be a listener id");
        // The result is ignored: removing a listener that is already gone still resolves.
        events.unlisten(stringArg(args, "event"), id->get<unsigned>());
        reply.resolve();
    });

    // Dialogs. A picked path joins the file scope for the rest of the run.
    DialogPort& dialogs = ports.dialogs;
    auto fileDialog = [&d, &dialogs, &scope](const char* name, FileDialogRequest::Kind kind) {
        d.on(name, [&dialogs, &scope, kind](const Json& args, const Reply& reply) {
            FileDialogRequest request = parseFileDialog(kind, args);
            // Copied out because the request is local to this handler and the answer may come
            // after it has returned.
            bool multiple = request.multiple;
            dialogs.pickFiles(request, [&scope, reply, multiple](std::optional<std::vector<std::string>> paths) {
                // Cancelling is a normal answer without a value, not a rejection, and grants
                // nothing.
                if (!paths || paths->empty()) return reply.resolve();
                // Grant before answering, so the page can use a path as soon as it receives it.
                for (const auto& path : *paths) scope.grant(path);
                // The shape follows the request, not the number of files: with multiple set, even
                // a single pick arrives as an array.
                reply.resolve(multiple ? Json(*paths) : Json(paths->front()));
            });
        });
    };
    fileDialog("dialog.open", FileDialogRequest::Kind::Open);
    fileDialog("dialog.save", FileDialogRequest::Kind::Save);
    d.on("dialog.message", [&dialogs, identity](const Json& args, const Reply& reply) {
        // A message box without a title shows the product name. An explicitly empty title is kept.
        MessageRequest request{stringArg(args, "title", identity.productName), stringArg(args, "message"),
                               stringArg(args, "kind", "info"), false};
        if (auto cancel = args.find("cancel"); cancel != args.end() && cancel->is_boolean()) request.cancel = cancel->get<bool>();
        dialogs.showMessage(request, [reply](bool ok) { reply.resolve(ok); });
    });

    // Files: only what a dialog granted; the disk work runs off the UI thread.
    TaskPort& tasks = ports.tasks;
    d.on("fs.readTextFile", [&scope, &tasks](const Json& args, const Reply& reply) {
        // Checked before the task is queued, so a refused path throws here and no disk work
        // begins. The job uses the path the check returned, not the raw argument.
        auto path = scope.check(stringArg(args, "path"));
        // The page may name the most it will take, so an oversized file is refused before it is read.
        std::uintmax_t maxBytes = UINTMAX_MAX;
        if (auto it = args.find("maxBytes"); it != args.end() && !it->is_null()) {
            if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0)
                throw std::invalid_argument("argument maxBytes must be a number of bytes");
            // The cap keeps the conversion from double within the integer's range: 1e300 becomes
            // 1e15. Fractions are cut, so 2.9 allows 2 bytes, and 0 is a valid limit.
            maxBytes = static_cast<std::uintmax_t>(std::min(it->get<double>(), 1e15));
        }
        // Shared by both callbacks. The work fills it before the second callback reads it, so it
        // needs no lock.
        auto result = std::make_shared<std::pair<bool, std::string>>();
        tasks.runInBackground(
            [path, maxBytes, result] {
                // Errors are carried over as text for the second callback to reject with. The
                // content travels as base64, so bytes that are not valid UTF-8 can still be put in
                // a JSON answer; the page has to decode it.
                try {
                    *result = {true, base64Encode(readFile(path, maxBytes))};
                } catch (const std::exception& error) {
                    *result = {false, error.what()};
                }
            },
            [reply, result] { result->first ? reply.resolve(result->second) : reply.reject(result->second); });
    });
    d.on("fs.writeTextFile", [&scope, &tasks](const Json& args, const Reply& reply) {
        auto path = scope.check(stringArg(args, "path"));
        // The job owns its text, since the arguments belong to this call. Missing or null text
        // counts as empty.
        auto bytes = std::make_shared<std::string>(stringArg(args, "text"));
        auto error = std::make_shared<std::string>();
        // A flag of its own, because an exception's message may be empty and could not tell
        // failure from success.
        auto failed = std::make_shared<bool>(false);
        tasks.runInBackground(
            [path, bytes, error, failed] {
                try {
                    writeFileAtomic(path, *bytes);
                } catch (const std::exception& e) {
                    *failed = true;
                    *error = e.what();
                }
            },
            [reply, error, failed] { *failed ? reply.reject(*error) : reply.resolve(); });
    });

    // Notifications: allowed without asking, as the desktop has no per-app prompt.
    NotificationPort& notifications = ports.notifications;
    for (const char* name : {"notification.requestPermission", "notification.permissionState", "notification.checkPermissions"})
        d.on(name, [](const Json&, const Reply& reply) { reply.resolve("granted"); });
    d.on("notification.isPermissionGranted", [](const Json&, const Reply& reply) { reply.resolve(true); });
    // Shared by the single and batch commands. A missing title or body is posted as an empty
    // string.
    auto post = [&notifications](const Json& options) {
        if (!options.is_object()) throw std::invalid_argument("a notification must be an object");
        notifications.post(stringArg(options, "title"), stringArg(options, "body"));
    };
    for (const char* name : {"notification.notify", "notification.show"})
        d.on(name, [post](const Json& args, const Reply& reply) {
            // The fields may sit under "options" or directly in the arguments. The contains test
            // is needed because indexing a const JSON object requires the key to exist.
            post(args.contains("options") ? args["options"] : args);
            reply.resolve();
        });
    d.on("notification.batch", [post](const Json& args, const Reply& reply) {
        auto list = args.find("notifications");
        if (list == args.end() || !list->is_array()) throw std::invalid_argument("argument notifications must be an array");
        // Entries are checked and posted one at a time, so those ahead of a malformed one have
        // already gone out when it throws.
        for (const auto& options : *list) post(options);
        reply.resolve();
    });
    // Posted notifications are not tracked, so there is nothing pending or active to list or cancel.
    for (const char* name : {"notification.getPending", "notification.getActive", "notification.listChannels"})
        d.on(name, [](const Json&, const Reply& reply) { reply.resolve(Json::array()); });
    // Accepted without reading the arguments and answered without a value.
    for (const char* name : {"notification.cancel", "notification.removeActive", "notification.createChannel",
                             "notification.removeChannel", "notification.registerActionTypes"})
        d.on(name, [](const Json&, const Reply& reply) { reply.resolve(); });
}

}  // namespace veloria
