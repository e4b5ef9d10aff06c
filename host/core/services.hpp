#pragma once

#include "core/config.hpp"
#include "core/dispatcher.hpp"
#include "core/path_scope.hpp"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veloria {

struct PhysicalSize {
    int width = 0;
    int height = 0;
};

// Hooks a platform shell fills for one window. Sizes are logical unless named physical.
class WindowPort {
public:
    virtual ~WindowPort() = default;
    virtual void show() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual void setSize(LogicalSize size) = 0;  // already clamped
    virtual PhysicalSize innerSize() const = 0;
    virtual double scaleFactor() const = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isVisible() const = 0;
    virtual bool isFocused() const = 0;
    // The work area of the window's monitor, if known, in logical pixels.
    virtual std::optional<LogicalSize> workArea() const = 0;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct FileDialogRequest {
    enum class Kind { Open, Save } kind = Kind::Open;
    std::string title;
    std::string defaultPath;  // a name, or a path whose folder opens first
    std::vector<FileFilter> filters;
    bool multiple = false;
};

struct MessageRequest {
    std::string title;
    std::string message;
    std::string kind;      // "info", "warning" or "error"
    bool cancel = false;   // true for a confirmation with OK and Cancel
};

using PathsCallback = std::function<void(std::optional<std::vector<std::string>>)>;

class DialogPort {
public:
    virtual ~DialogPort() = default;
    // Answers with the chosen paths, or nothing when cancelled.
    virtual void pickFiles(const FileDialogRequest& request, PathsCallback done) = 0;
    // Answers true for OK.
    virtual void showMessage(const MessageRequest& request, std::function<void(bool)> done) = 0;
};

class NotificationPort {
public:
    virtual ~NotificationPort() = default;
    // Fire and forget: a missing notification service must not disturb the page.
    virtual void post(const std::string& title, const std::string& body) = 0;
};

class TaskPort {
public:
    virtual ~TaskPort() = default;
    // Runs `work` off the UI thread, then `done` back on it.
    virtual void runInBackground(std::function<void()> work, std::function<void()> done) = 0;
    // Runs `fn` on the UI thread after `ms` milliseconds.
    virtual void runLater(unsigned ms, std::function<void()> fn) = 0;
};

// Subscriptions of one page to host events; ids count up from 1.
class EventRegistry {
public:
    unsigned listen(const std::string& event);
    bool unlisten(const std::string& event, unsigned id);
    bool hasListeners(const std::string& event) const;
    void clear() { listeners_.clear(); }

private:
    std::map<std::string, std::set<unsigned>> listeners_;
    unsigned next_ = 1;
};

struct Ports {
    WindowPort& window;
    DialogPort& dialogs;
    NotificationPort& notifications;
    TaskPort& tasks;
};

// Registers the dialog, file and notification services and the window and
// event commands of one window's page on `dispatcher`. The path scope is
// shared by every window of the run.
void registerServices(Dispatcher& dispatcher, const AppConfig& config, Ports ports, PathScope& scope,
                      EventRegistry& events);

// The size actually applied for a requested one: no larger than the work area
// (when known) so the window stays on screen, and never below the minimum.
LogicalSize clampWindowSize(LogicalSize requested, LogicalSize minimum, std::optional<LogicalSize> workArea);

// Page scripts injected at document start, in order: the bridge, then the
// dialog and notification services.
std::vector<std::string> pageScripts();

// Parsed dialog arguments, shared by the shell and its tests.
FileDialogRequest parseFileDialog(FileDialogRequest::Kind kind, const Json& args);

}  // namespace veloria
