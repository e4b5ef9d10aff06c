/*
 * Sends JSON messages through the dispatcher and checks both the answer and the effect on the
 * ports. HostCalls joins the real configuration, permissions, path scope and event registry to the
 * fakes from fakes.hpp. A message has its command name checked against the permissions before a
 * handler may run; the handler then calls a port, and the port's fake records the call or gives a
 * prepared answer. The surrogate repair and the dropped Reply are tested on their own, without the
 * fixture.
 */
#include "fakes.hpp"

#include "core/config.hpp"
#include "core/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace veloria::test {
std::span<const EmbeddedFile> fixtureAssets();
}

namespace veloria {
namespace {

using namespace veloria::test;
namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so recorded calls, path grants and subscriptions
// start out empty.
class HostCalls : public ::testing::Test {
protected:
    // config has to be declared before dispatcher, which takes its permissions. registerServices()
    // is called in the body because the fakes, scope and events are declared after dispatcher and
    // do not exist yet while it is being built.
    HostCalls() : config(buildAppConfig(fixtureAssets())), dispatcher(config.permissions) {
        registerServices(dispatcher, config, Ports{window, dialogs, notifier, tasks}, scope, events);
    }

    // Returns what the reply callback stored before dispatch() came back. That works because the
    // fakes and InlineTasks answer at once; with no reply, answered stays false.
    Outcome call(const std::string& message) {
        Outcome outcome;
        dispatcher.dispatch(message, Reply([&](bool ok, const std::string& text) {
            outcome = {true, ok, text};
        }));
        return outcome;
    }
    Outcome call(const std::string& cmd, const Json& args) { return call(Json{{"cmd", cmd}, {"args", args}}.dump()); }

    AppConfig config;
    Dispatcher dispatcher;
    FakeWindow window;
    FakeDialogs dialogs;
    FakeNotifier notifier;
    InlineTasks tasks;
    PathScope scope;
    EventRegistry events;
};

TEST_F(HostCalls, UngrantedCommandsAreRefusedBeforeAnythingRuns) {
    // Register a handler for one of them too: the permission check must come first.
    bool ran = false;
    dispatcher.on("window.hide", [&](const Json&, const Reply& reply) { ran = true; reply.resolve(); });
    // The list includes "Window.show", which differs from a granted command only in case, and an
    // empty name: command names are matched exactly.
    for (const char* cmd : {"window.hide", "window.close", "window.setTitle", "window.setPosition", "fs.removeFile",
                            "shell.open", "process.exit", "Window.show", ""}) {
        Outcome outcome = call(cmd, {{"label", "main"}});
        ASSERT_TRUE(outcome.answered) << cmd;
        EXPECT_FALSE(outcome.ok) << cmd;
        EXPECT_EQ(outcome.text, std::string("command not allowed: ") + cmd);
    }
    EXPECT_FALSE(ran);
    // Empty records in the fakes show that no refused command reached a port.
    EXPECT_TRUE(window.calls.empty());
    EXPECT_TRUE(notifier.posted.empty());
    EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(HostCalls, MalformedMessagesAreRejected) {
    // Covers text that is not JSON, a message that is not an object, a missing or non-string cmd,
    // and args that are an array. The last one names a granted command, so it is the shape of args
    // that gets it refused.
    for (const char* message : {"", "not json", "[]", "{\"args\":{}}", "{\"cmd\":42}", "{\"cmd\":\"window.show\",\"args\":[1]}"}) {
        Outcome outcome = call(std::string(message));
        EXPECT_TRUE(outcome.answered && !outcome.ok) << message;
    }
    EXPECT_TRUE(window.calls.empty());
}

// Arguments nested far deeper than any record are refused before they are
// built, granted command or not, and the next call is answered as usual.
TEST_F(HostCalls, DeeplyNestedMessagesAreRefusedAndTheHostCarriesOn) {
    // Deep enough that code which recurses once per level would be likely to run out of stack.
    const std::size_t depth = 200000;
    // One command is granted and the other is not, so both ways through the dispatcher meet the
    // nested arguments.
    for (const char* cmd : {"window.show", "window.hide"}) {
        std::string message = std::string("{\"cmd\":\"") + cmd + "\",\"args\":{\"label\":\"main\",\"x\":" +
                              std::string(depth, '[') + std::string(depth, ']') + "}}";
        Outcome outcome = call(message);
        EXPECT_TRUE(outcome.answered && !outcome.ok) << cmd;
    }
    // Here args is itself the nested array. The answer is still the permission error, so the
    // command name is found and checked before the shape of args matters.
    Outcome refused = call(std::string("{\"cmd\":\"window.hide\",\"args\":") + std::string(depth, '[') + std::string(depth, ']') + "}");
    EXPECT_EQ(refused.text, "command not allowed: window.hide");
    EXPECT_TRUE(window.calls.empty());
    EXPECT_TRUE(call("window.show", {{"label", "main"}}).ok);
    EXPECT_EQ(window.calls, std::vector<std::string>{"show"});
}

TEST(LoneSurrogates, AreRepairedInJsonText) {
    struct Case {
        std::string in, out;
    };
    for (const auto& [in, out] : {
             Case{R"("Party \ud83c")", R"("Party \ufffd")"},              // high surrogate at the end
             Case{R"("\udc89 x")", R"("\ufffd x")"},                       // lone low surrogate
             Case{R"("\ud83c\udf89")", R"("\ud83c\udf89")"},             // a whole pair stays
             Case{R"("\ud83c\ud83c\udf89")", R"("\ufffd\ud83c\udf89")"},
             Case{R"("\\ud83c")", R"("\\ud83c")"},                       // an escaped backslash, then text
             Case{R"("\ud83")", R"("\ud83")"},                             // not an escape of four digits
         }) {
        // The repair edits its argument in place, and the cases are const.
        std::string text = in;
        repairLoneSurrogates(text);
        EXPECT_EQ(text, out) << in;
    }
}

TEST_F(HostCalls, ANotificationCutInsideASurrogatePairIsStillShown) {
    EXPECT_TRUE(call(std::string(R"({"cmd":"notification.notify","args":{"title":"Tet \ud83c","body":"09:00"}})")).ok);
    ASSERT_EQ(notifier.posted.size(), 1u);
    // The three bytes are U+FFFD in UTF-8, so the lone half of the pair was replaced and the rest
    // of the title kept.
    EXPECT_EQ(notifier.posted[0].first, "Tet \xEF\xBF\xBD");
}

TEST_F(HostCalls, WindowCommandsActOnlyOnWindowMain) {
    EXPECT_TRUE(call("window.show", {{"label", "main"}}).ok);
    EXPECT_TRUE(call("window.maximize", {{"label", "main"}}).ok);
    Outcome other = call("window.unmaximize", {{"label", "settings"}});
    EXPECT_FALSE(other.ok);
    EXPECT_EQ(other.text, "window not found: settings");
    // The call for "settings" must not appear here: the label is checked before the window is
    // touched.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "maximize"}));
}

TEST_F(HostCalls, SetSizeIsClampedToTheMinimumAndTheWorkArea) {
    struct Case {
        Json args;
        const char* applied;
    };
    // 400x300 is raised to the minimum of 860x580. A width of 4000 is cut to the 1920 of
    // FakeWindow's work area, and 900.4 becomes 900. The last case gives the size as a nested
    // object, and its height of 2000 is cut to 1050.
    for (const auto& [args, applied] : {
             Case{{{"label", "main"}, {"width", 1000}, {"height", 700}}, "setSize 1000x700"},
             Case{{{"label", "main"}, {"width", 400}, {"height", 300}}, "setSize 860x580"},
             Case{{{"label", "main"}, {"width", 4000}, {"height", 900.4}}, "setSize 1920x900"},
             Case{{{"label", "main"}, {"size", {{"type", "Logical"}, {"width", 1300}, {"height", 2000}}}}, "setSize 1300x1050"},
         }) {
        window.calls.clear();
        EXPECT_TRUE(call("window.setSize", args).ok) << args;
        EXPECT_EQ(window.calls, std::vector<std::string>{applied}) << args;
    }
    // Text, a missing height and a negative width are errors. They are not clamped to the minimum,
    // and the window is left alone.
    for (const Json& bad : {Json{{"label", "main"}, {"width", "wide"}, {"height", 700}}, Json{{"label", "main"}, {"width", 900}},
                            Json{{"label", "main"}, {"width", -5}, {"height", 700}}}) {
        window.calls.clear();
        EXPECT_FALSE(call("window.setSize", bad).ok) << bad;
        EXPECT_TRUE(window.calls.empty());
    }
}

TEST_F(HostCalls, WindowQueriesAnswerInPhysicalPixels) {
    // FakeWindow is 1200x800 logical pixels at a scale of 2, which gives 2400x1600.
    EXPECT_EQ(call("window.innerSize", {{"label", "main"}}).value(), (Json{{"width", 2400}, {"height", 1600}}));
    EXPECT_EQ(call("window.scaleFactor", {{"label", "main"}}).value(), 2.0);
    EXPECT_EQ(call("window.isMaximized", {{"label", "main"}}).value(), false);
    EXPECT_EQ(call("window.isMinimized", {{"label", "main"}}).value(), false);
}

TEST_F(HostCalls, NotificationsAreGrantedAndPosted) {
    EXPECT_EQ(call("notification.isPermissionGranted", Json::object()).value(), true);
    EXPECT_EQ(call("notification.requestPermission", Json::object()).value(), "granted");
    EXPECT_TRUE(call("notification.notify", {{"title", "Standup"}, {"body", "9:30 AM · Room 4"}}).ok);
    ASSERT_EQ(notifier.posted.size(), 1u);
    // The body has a character outside ASCII, so an exact match also shows that UTF-8 text reaches
    // the notifier unchanged.
    EXPECT_EQ(notifier.posted[0], std::make_pair(std::string("Standup"), std::string("9:30 AM · Room 4")));
}

TEST_F(HostCalls, EventSubscriptionsHaveIds) {
    Outcome first = call("event.listen", {{"event", "window.resized"}});
    Outcome second = call("event.listen", {{"event", "window.resized"}});
    ASSERT_TRUE(first.ok && second.ok);
    // Two subscriptions to the same event need different ids, because event.unlisten names the one
    // to drop by its id.
    EXPECT_NE(first.value(), second.value());
    EXPECT_TRUE(events.hasListeners("window.resized"));
    call("event.unlisten", {{"event", "window.resized"}, {"id", first.value()}});
    call("event.unlisten", {{"event", "window.resized"}, {"id", second.value()}});
    // The event has no listeners once both ids have been given back.
    EXPECT_FALSE(events.hasListeners("window.resized"));
}

TEST_F(HostCalls, FilesAreReachableOnlyThroughADialog) {
    fs::path dir = fs::temp_directory_path() / ("veloria-calls-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(dir);
    std::string file = (dir / "export.json").string();

    // No dialog has granted the path yet, so the write is refused and must not create the file.
    Outcome early = call("fs.writeTextFile", {{"path", file}, {"text", "{}"}});
    EXPECT_FALSE(early.ok);
    EXPECT_EQ(early.text, "forbidden path: " + file);
    EXPECT_FALSE(fs::exists(file));

    // An empty answer stands for a user who cancels. The call then resolves with null instead of
    // being rejected.
    dialogs.answer.reset();
    EXPECT_EQ(call("dialog.save", {{"defaultPath", "veloria-calendar-2024-03-05.json"},
                                   {"filters", {{{"name", "JSON"}, {"extensions", {"json"}}}}}}).value(), nullptr);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].kind, FileDialogRequest::Kind::Save);
    EXPECT_EQ(dialogs.asked[0].defaultPath, "veloria-calendar-2024-03-05.json");
    ASSERT_EQ(dialogs.asked[0].filters.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].filters[0].name, "JSON");
    EXPECT_EQ(dialogs.asked[0].filters[0].extensions, std::vector<std::string>{"json"});

    // Choosing the file in the dialog is what grants its path. The one grant covers the write and
    // the reads that follow.
    dialogs.answer = file;
    EXPECT_EQ(call("dialog.save", {{"defaultPath", "x.json"}}).value(), file);
    std::string text = "{\n  \"app\": \"veloria-calendar\",\n  \"title\": \"Tết\"\n}";
    EXPECT_TRUE(call("fs.writeTextFile", {{"path", file}, {"text", text}}).ok);
    EXPECT_EQ(readFile(file), text);
    // The file's content comes back as Base64, not as plain text.
    EXPECT_EQ(call("fs.readTextFile", {{"path", file}}).value(), base64Encode(text));
    // A limit the file keeps to reads it; a smaller one refuses it unread; a bad one is refused.
    EXPECT_EQ(call("fs.readTextFile", {{"path", file}, {"maxBytes", text.size()}}).value(), base64Encode(text));
    // One byte below the file's size is already too little, and the error gives the real size. The
    // limit counts bytes, so the accented letter in the title counts as more than one.
    EXPECT_EQ(call("fs.readTextFile", {{"path", file}, {"maxBytes", text.size() - 1}}).text,
              "too large: " + std::to_string(text.size()) + " bytes");
    EXPECT_EQ(call("fs.readTextFile", {{"path", file}, {"maxBytes", "many"}}).text, "argument maxBytes must be a number of bytes");

    std::string sibling = (dir / "other.json").string();
    // The grant is for the chosen file alone; another name in the same folder stays forbidden.
    EXPECT_EQ(call("fs.readTextFile", {{"path", sibling}}).text, "forbidden path: " + sibling);
    fs::remove_all(dir);
}

// The inner braces end the life of a Reply that nobody answered. Its destruction has to reject the
// call and name the command, or the caller would wait for ever.
TEST(Reply, ADroppedCallStillRejects) {
    std::string message;
    { Reply reply([&](bool ok, const std::string& text) { message = ok ? "resolved" : text; }, "dialog.open"); }
    EXPECT_EQ(message, "no answer to command: dialog.open");
}

}  // namespace
}  // namespace veloria
