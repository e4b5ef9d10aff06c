/*
 * Replaces the window, dialogs, notifier and task runner with structs that keep what they were
 * asked in public fields. A test sets the state or the answer it wants, sends a command through
 * the dispatcher, and then reads the records. Callbacks run on the calling thread before the port
 * method returns, apart from timers, which wait for fireTimers().
 */
#pragma once
// In-memory ports for driving the services without a window system.

#include "core/services.hpp"

#include <string>
#include <vector>

namespace veloria::test {

struct FakeWindow : WindowPort {
    std::vector<std::string> calls;  // every state-changing call, in order
    LogicalSize size{1200, 800};
    bool maximized = false;
    std::optional<LogicalSize> area = LogicalSize{1920, 1050};

    void show() override { calls.push_back("show"); }
    void maximize() override { calls.push_back("maximize"); maximized = true; }
    void unmaximize() override { calls.push_back("unmaximize"); maximized = false; }
    void setSize(LogicalSize s) override {
        calls.push_back("setSize " + std::to_string(s.width) + "x" + std::to_string(s.height));
        size = s;
    }
    // Follows size at the fixed scale of 2, so it has to change together with scaleFactor().
    PhysicalSize innerSize() const override { return {size.width * 2, size.height * 2}; }
    double scaleFactor() const override { return 2; }
    bool isMaximized() const override { return maximized; }
    bool isMinimized() const override { return false; }
    bool isVisible() const override { return false; }
    bool isFocused() const override { return false; }
    std::optional<LogicalSize> workArea() const override { return area; }
};

struct FakeDialogs : DialogPort {
    std::vector<FileDialogRequest> asked;
    std::optional<std::string> answer;  // nothing: the user cancels
    // Records the request first, so a cancelled dialog is counted too. An answer is passed on as a
    // list of one path.
    void pickFiles(const FileDialogRequest& request, PathsCallback done) override {
        asked.push_back(request);
        if (answer) return done(std::vector<std::string>{*answer});
        done(std::nullopt);
    }
    // Agrees at once and leaves no record in asked.
    void showMessage(const MessageRequest&, std::function<void(bool)> done) override { done(true); }
};

struct FakeNotifier : NotificationPort {
    std::vector<std::pair<std::string, std::string>> posted;
    void post(const std::string& title, const std::string& body) override { posted.emplace_back(title, body); }
};

struct InlineTasks : TaskPort {
    // done runs only after work has returned, in the order a real background task must keep as
    // well.
    void runInBackground(std::function<void()> work, std::function<void()> done) override {
        work();
        done();
    }
    // Timers wait until the test fires them.
    std::vector<std::function<void()>> timers;
    void runLater(unsigned, std::function<void()> fn) override { timers.push_back(std::move(fn)); }
    void fireTimers() {
        // Takes the list out before running it, so a callback that calls runLater() adds to the
        // next round and does not change the vector being walked.
        auto due = std::move(timers);
        timers.clear();
        for (auto& fn : due) fn();
    }
};

// One page call and its answer.
struct Outcome {
    bool answered = false;
    bool ok = false;
    std::string text;
    // Only for resolved calls: error texts are not JSON, and parsing them throws.
    Json value() const { return Json::parse(text); }
};

}  // namespace veloria::test
