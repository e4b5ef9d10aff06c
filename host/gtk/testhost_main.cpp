// Test build of the host: the shipped shell plus seams for automated tests.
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
//   VELORIA_TEST_NOW              the page's clock reads this instant when the host
//                                 starts and runs on from there (timers are real):
//                                 milliseconds since the epoch, or a local date-time
//                                 "2031-03-05T10:20[:00]" (with "Z" or "+hh:mm" if wanted)
//   VELORIA_TEST_LAUNCH_LOG       file that gets the environment of a program started once the
//                                 window is open, the way any later launch (a browser for a
//                                 link) would be started
#include "gtk/automation.hpp"
#include "gtk/shell.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <regex>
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

// Replaces the page's Date so that "now" is `at` plus the time since the host started:
// every document of this run (reloads too) shares one clock that keeps running.
// Dates built from explicit parts, parsing and formatting stay the engine's own.
constexpr const char* kClockScript = R"JS((() => {
  const RealDate = globalThis.Date;
  const given = @GIVEN@;
  const at = /^\d+$/.test(given) ? Number(given) : RealDate.parse(given);
  if (!Number.isFinite(at)) throw new Error('VELORIA_TEST_NOW is not a date: ' + given);
  const offset = at - @STARTED@;
  const now = () => RealDate.now() + offset;
  function FixedDate(...args) {
    if (new.target === undefined) return new RealDate(now()).toString();
    return Reflect.construct(RealDate, args.length ? args : [now()], new.target);
  }
  Object.defineProperties(FixedDate, {
    name: { value: 'Date' },
    length: { value: 7 },
    prototype: { value: RealDate.prototype },
    now: { value: now, writable: true, configurable: true },
    parse: { value: RealDate.parse, writable: true, configurable: true },
    UTC: { value: RealDate.UTC, writable: true, configurable: true },
  });
  Object.defineProperty(RealDate.prototype, 'constructor', { value: FixedDate, writable: true, configurable: true });
  globalThis.Date = FixedDate;
})();
)JS";

// The clock script for VELORIA_TEST_NOW, or nothing when the value is not an instant we read.
std::optional<std::string> clockScript(const std::string& given) {
    static const std::regex instant(R"(\d+|\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d{1,3})?)?(Z|[+-]\d{2}:\d{2})?)");
    if (!std::regex_match(given, instant)) return std::nullopt;
    auto started = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    std::string script = kClockScript;
    auto put = [&script](const std::string& name, const std::string& value) { script.replace(script.find(name), name.size(), value); };
    put("@GIVEN@", Json(given).dump());
    put("@STARTED@", std::to_string(started.count()));
    return script;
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
    if (std::string now = env("VELORIA_TEST_NOW"); !now.empty()) {
        auto script = clockScript(now);
        if (!script) {
            std::cerr << "VELORIA_TEST_NOW is not an instant: " << now << "\n";
            return 2;
        }
        options.firstScripts.push_back(std::move(*script));
    }
    std::string answers = env("VELORIA_TEST_DIALOG_ANSWERS");
    std::string log = env("VELORIA_TEST_DIALOG_LOG");
    if (!answers.empty() || !log.empty())
        options.makeDialogs = [answers, log](GtkWindow*) { return std::make_unique<ScriptedDialogs>(answers, log); };
    if (std::string log = env("VELORIA_TEST_LAUNCH_LOG"); !log.empty()) logLaterLaunch(log);
    return gtk::runApplication(options);
}
