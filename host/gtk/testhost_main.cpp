// Test build of the host: the shipped shell plus two seams for automated tests.
//
//   --automation                  let WebKitWebDriver drive the app; its
//                                 browserName capability is "veloria-calendar"
//   VELORIA_TEST_DIALOG_ANSWERS   file of dialog answers, one per line, used
//                                 first line first (the line is removed when used):
//                                 a path picks that file; an empty line or
//                                 "cancel" cancels; "ok" / "cancel" answer
//                                 message boxes. No file or no line left: cancel.
//   VELORIA_TEST_DIALOG_LOG       file that gets one JSON line per dialog asked for
//   VELORIA_TEST_CONSOLE=1        copy the page's console messages to standard output
//   VELORIA_TEST_LAUNCH_LOG       file that gets the environment of a program started once the
//                                 window is open, the way any later launch (a browser for a
//                                 link) would be started
#include "gtk/automation.hpp"
#include "gtk/shell.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using namespace veloria;

class ScriptedDialogs final : public DialogPort {
public:
    ScriptedDialogs(std::string answers, std::string log) : answers_(std::move(answers)), log_(std::move(log)) {}

    void pickFiles(const FileDialogRequest& request, PathsCallback done) override {
        Json filters = Json::array();
        for (const auto& f : request.filters) filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
        record({{"kind", request.kind == FileDialogRequest::Kind::Save ? "save" : "open"},
                {"defaultPath", request.defaultPath},
                {"multiple", request.multiple},
                {"filters", filters}});
        std::string answer = nextAnswer();
        std::optional<std::vector<std::string>> paths;
        if (!answer.empty() && answer != "cancel") paths = std::vector<std::string>{answer};
        later([done = std::move(done), paths] { done(paths); });
    }

    void showMessage(const MessageRequest& request, std::function<void(bool)> done) override {
        record({{"kind", "message"}, {"message", request.message}, {"cancel", request.cancel}});
        bool ok = nextAnswer() == "ok";
        later([done = std::move(done), ok] { done(ok); });
    }

private:
    // Answers arrive from the main loop, as a real dialog's would.
    static void later(std::function<void()> fn) {
        g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        }, new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    std::string nextAnswer() {
        if (answers_.empty()) return {};
        std::ifstream in(answers_);
        if (!in) return {};
        std::string first, line;
        std::ostringstream rest;
        std::getline(in, first);
        while (std::getline(in, line)) rest << line << '\n';
        in.close();
        std::ofstream(answers_, std::ios::trunc) << rest.str();
        if (!first.empty() && first.back() == '\r') first.pop_back();
        return first;
    }

    void record(const Json& entry) {
        if (!log_.empty()) std::ofstream(log_, std::ios::app) << entry.dump() << '\n';
    }

    std::string answers_;
    std::string log_;
};

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Runs `env` once the main loop runs (the window and its web process have started) and writes
// its output to `log`: what a program the app starts later would be given.
void logLaterLaunch(std::string log) {
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
        const char* argv[] = {"env", nullptr};
        gchar* out = nullptr;
        if (g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                         nullptr, nullptr, nullptr))
            std::ofstream(*static_cast<std::string*>(data)) << out;
        g_free(out);
        return G_SOURCE_REMOVE;
    }, new std::string(std::move(log)), [](gpointer data) { delete static_cast<std::string*>(data); });
}

}  // namespace

int main(int argc, char** argv) {
    gtk::ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) {
            gtk::enableAutomation(options);
        } else {
            std::cerr << "unknown option: " << argv[i] << "\n";
            return 2;
        }
    }
    options.consoleToStdout = env("VELORIA_TEST_CONSOLE") == "1";
    std::string answers = env("VELORIA_TEST_DIALOG_ANSWERS");
    std::string log = env("VELORIA_TEST_DIALOG_LOG");
    if (!answers.empty() || !log.empty())
        options.makeDialogs = [answers, log](GtkWindow*) { return std::make_unique<ScriptedDialogs>(answers, log); };
    if (std::string log = env("VELORIA_TEST_LAUNCH_LOG"); !log.empty()) logLaterLaunch(log);
    return gtk::runApplication(options);
}
