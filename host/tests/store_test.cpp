#include "fakes.hpp"

#include "core/event_store.hpp"
#include "core/files.hpp"
#include "core/store_service.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace veloria {
namespace {

using namespace veloria::test;
namespace fs = std::filesystem;

fs::path freshDir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("veloria-store-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

Json event(const std::string& id, const std::string& title = "Standup") {
    return Json{{"id", id},         {"title", title}, {"loc", ""},       {"desc", ""},
                {"date", "2026-12-14"}, {"allDay", false}, {"start", "09:30"}, {"end", ""},
                {"color", "#1a73e8"}, {"repeat", "none"}, {"remind", -1}};
}

std::vector<std::string> idsOf(const std::string& json) {
    std::vector<std::string> ids;
    for (const auto& record : Json::parse(json)) ids.push_back(record["id"].get<std::string>());
    return ids;
}

// The page's view of the database: the commands through the dispatcher.
class StoreCalls : public ::testing::Test {
protected:
    StoreCalls() : dir(freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name())) { reopen(); }
    ~StoreCalls() override { fs::remove_all(dir); }

    void reopen() {
        dispatcher = std::make_unique<Dispatcher>(mainWindowPermissions());
        service = std::make_unique<StoreService>(dir / "events.sqlite", tasks);
        service->registerCommands(*dispatcher);
    }
    Outcome call(const std::string& cmd, const Json& args = Json::object()) {
        Outcome outcome;
        dispatcher->dispatch(Json{{"cmd", cmd}, {"args", args}}.dump(),
                             Reply([&](bool ok, const std::string& text) { outcome = {true, ok, text}; }));
        return outcome;
    }
    std::vector<std::string> storedIds() {
        Outcome loaded = call("store.load");
        EXPECT_TRUE(loaded.ok) << loaded.text;
        return idsOf(loaded.value()["events"].dump());
    }

    fs::path dir;
    InlineTasks tasks;
    std::unique_ptr<Dispatcher> dispatcher;
    std::unique_ptr<StoreService> service;
};

TEST_F(StoreCalls, ChangesSurviveAReopenInListOrderWithMembersAsWritten) {
    EXPECT_TRUE(call("store.commit", {{"put", {event("a"), event("b"), event("c")}}, {"removed", Json::array()}}).ok);
    // An undone deletion returns to its place: "b" goes back after "a".
    EXPECT_TRUE(call("store.commit", {{"put", Json::array()}, {"removed", {"b"}}}).ok);
    EXPECT_TRUE(call("store.commit", {{"put", {event("b", "Back")}}, {"after", {"a"}}, {"removed", Json::array()}}).ok);
    EXPECT_TRUE(call("store.commit", {{"put", {event("z")}}, {"after", {nullptr}}, {"removed", Json::array()}}).ok);
    EXPECT_TRUE(call("store.commit", {{"put", {event("c", "Edited")}}, {"removed", Json::array()}}).ok);

    reopen();
    Outcome loaded = call("store.load");
    ASSERT_TRUE(loaded.ok) << loaded.text;
    Json value = loaded.value();
    EXPECT_EQ(idsOf(value["events"].dump()), (std::vector<std::string>{"z", "a", "b", "c"}));
    EXPECT_EQ(value["events"][2]["title"], "Back");
    EXPECT_EQ(value["events"][3].dump(), event("c", "Edited").dump());  // same members, same order
    EXPECT_EQ(value["unreadable"], 0);
    EXPECT_TRUE(value["movedAside"].is_null());
}

TEST_F(StoreCalls, ManyInsertionsAtOnePlaceKeepTheirOrder) {
    // Each new record goes right after "a": halving the gap runs out after about 50 of them.
    ASSERT_TRUE(call("store.commit", {{"put", {event("a"), event("end")}}, {"removed", Json::array()}}).ok);
    std::vector<std::string> expected{"a"};
    for (int i = 0; i < 80; ++i) {
        std::string id = "n" + std::to_string(i);
        ASSERT_TRUE(call("store.commit", {{"put", {event(id)}}, {"after", {"a"}}, {"removed", Json::array()}}).ok);
        expected.insert(expected.begin() + 1, id);
    }
    expected.push_back("end");
    EXPECT_EQ(storedIds(), expected);
}

TEST_F(StoreCalls, InvalidCallsAreRefusedWholeAndWriteNothing) {
    ASSERT_TRUE(call("store.commit", {{"put", {event("keep")}}, {"removed", Json::array()}}).ok);
    Json tooLarge = event("big", std::string(kMaxRecordBytes, 'x'));
    for (const Json& args : {
             Json::object(),
             Json{{"put", {event("x")}}},                                           // no removed
             Json{{"put", "x"}, {"removed", Json::array()}},
             Json{{"put", {event("x"), 5}}, {"removed", Json::array()}},             // a record that is not an object
             Json{{"put", {event("x"), {{"title", "no id"}}}}, {"removed", Json::array()}},
             Json{{"put", {{{"id", 7}}}}, {"removed", Json::array()}},
             Json{{"put", {{{"id", ""}}}}, {"removed", Json::array()}},
             Json{{"put", {{{"id", std::string(kMaxIdBytes + 1, 'i')}}}}, {"removed", Json::array()}},
             Json{{"put", {event("x"), event("x")}}, {"removed", Json::array()}},    // one id twice
             Json{{"put", {event("x")}}, {"removed", {"x"}}},                        // put and removed
             Json{{"put", {event("x")}}, {"removed", {"keep", 3}}},
             Json{{"put", {event("x")}}, {"after", {"a", "b"}}, {"removed", Json::array()}},
             Json{{"put", {event("x")}}, {"after", {4}}, {"removed", Json::array()}},
             Json{{"put", {event("x"), tooLarge}}, {"removed", Json::array()}},
         }) {
        Outcome outcome = call("store.commit", args);
        EXPECT_TRUE(outcome.answered && !outcome.ok) << args.dump().substr(0, 200);
    }
    EXPECT_FALSE(call("store.replaceAll", {{"events", {event("x"), {{"id", 1}}}}}).ok);
    EXPECT_EQ(storedIds(), std::vector<std::string>{"keep"});
}

TEST_F(StoreCalls, ReplaceAllIsOneTransactionAndCanRecordTheTakeOver) {
    ASSERT_TRUE(call("store.commit", {{"put", {event("old")}}, {"removed", Json::array()}}).ok);
    EXPECT_EQ(call("store.load").value()["migrated"], false);
    ASSERT_TRUE(call("store.replaceAll", {{"events", {event("n1"), event("n2")}}, {"migrated", true}}).ok);
    EXPECT_EQ(storedIds(), (std::vector<std::string>{"n1", "n2"}));
    reopen();
    EXPECT_EQ(call("store.load").value()["migrated"], true);
}

// A write the disk refuses (here: the file may not grow, as on a full disk)
// fails the call and leaves every earlier change in place.
TEST_F(StoreCalls, AFailedWriteLeavesThePreviousStateIntact) {
    std::vector<Json> first;
    for (int i = 0; i < 50; ++i) first.push_back(event("e" + std::to_string(i)));
    ASSERT_TRUE(call("store.commit", {{"put", first}, {"removed", Json::array()}}).ok);
    ASSERT_TRUE(call("store.load").ok);

    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tiny = saved;
    tiny.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &tiny);
    std::vector<Json> big;
    for (int i = 0; i < 200; ++i) big.push_back(event("big" + std::to_string(i), std::string(2000, 'x')));
    Outcome refused = call("store.commit", {{"put", big}, {"removed", {"e0", "e1"}}});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_TRUE(refused.answered && !refused.ok);
    reopen();
    std::vector<std::string> ids = storedIds();
    ASSERT_EQ(ids.size(), 50u);
    EXPECT_EQ(ids.front(), "e0");
    EXPECT_TRUE(call("store.commit", {{"put", {event("after")}}, {"removed", Json::array()}}).ok);
}

TEST_F(StoreCalls, ACorruptFileIsMovedAsideAndANewOneStarted) {
    for (const std::string garbage : {std::string("this is not a database, just text"), std::string(8192, '\x07')}) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        writeFileAtomic(dir / "events.sqlite", garbage);
        reopen();
        Outcome loaded = call("store.load");
        ASSERT_TRUE(loaded.ok) << loaded.text;
        EXPECT_EQ(loaded.value()["events"], Json::array());
        EXPECT_EQ(loaded.value()["movedAside"], "events.corrupt-1.sqlite");
        EXPECT_EQ(readFile(dir / "events.corrupt-1.sqlite"), garbage);
        EXPECT_TRUE(call("store.commit", {{"put", {event("new")}}, {"removed", Json::array()}}).ok);
        reopen();
        EXPECT_EQ(storedIds(), std::vector<std::string>{"new"});
    }
}

TEST_F(StoreCalls, ATruncatedDatabaseIsMovedAside) {
    std::vector<Json> many;
    for (int i = 0; i < 400; ++i) many.push_back(event("e" + std::to_string(i), std::string(500, 'x')));
    ASSERT_TRUE(call("store.commit", {{"put", many}, {"removed", Json::array()}}).ok);
    service.reset();  // closes: the log is folded into the file
    fs::resize_file(dir / "events.sqlite", fs::file_size(dir / "events.sqlite") / 2);
    reopen();
    Outcome loaded = call("store.load");
    ASSERT_TRUE(loaded.ok) << loaded.text;
    EXPECT_EQ(loaded.value()["movedAside"], "events.corrupt-1.sqlite");
    EXPECT_TRUE(fs::exists(dir / "events.corrupt-1.sqlite"));
}

TEST_F(StoreCalls, RowsThatAreNotRecordsAreKeptButNotLoaded) {
    ASSERT_TRUE(call("store.commit", {{"put", {event("a"), event("b")}}, {"removed", Json::array()}}).ok);
    service.reset();
    // Damage one row the way another program might.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "events.sqlite").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "UPDATE events SET body = '{\"id\": 5' WHERE id = 'a'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    reopen();
    Outcome loaded = call("store.load");
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(idsOf(loaded.value()["events"].dump()), std::vector<std::string>{"b"});
    EXPECT_EQ(loaded.value()["unreadable"], 1);
    service.reset();
    EventStore store(dir / "events.sqlite");
    EXPECT_EQ(store.count(), 2u);
}

TEST(SerialTasks, JobsRunOneAfterAnotherInOrder) {
    // Background work that finishes only when told: a later job must wait for the earlier one.
    struct HeldTasks : TaskPort {
        std::vector<std::function<void()>> pending;
        void runInBackground(std::function<void()> work, std::function<void()> done) override {
            pending.push_back([work, done] {
                work();
                done();
            });
        }
    } port;
    SerialTasks serial(port);
    std::vector<std::string> log;
    serial.run([&] { log.push_back("work 1"); }, [&] { log.push_back("done 1"); });
    serial.run([&] { log.push_back("work 2"); }, [&] { log.push_back("done 2"); });
    ASSERT_EQ(port.pending.size(), 1u);
    port.pending[0]();
    ASSERT_EQ(port.pending.size(), 2u);
    port.pending[1]();
    EXPECT_EQ(log, (std::vector<std::string>{"work 1", "done 1", "work 2", "done 2"}));
}

}  // namespace
}  // namespace veloria
