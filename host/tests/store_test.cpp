/*
 * Tests the event database and its backups mostly as the page reaches them: a JSON command goes
 * through the dispatcher to StoreService, and the answer comes back as an Outcome. The StoreCalls
 * fixture gives each test its own directory, a clock that moves only when the test moves it, and
 * timers that fire only when told. Many tests write, reopen the service on the same file and read
 * again, so that what they compare comes from disk and not from memory. Where damage, an old
 * layout or a lock is needed, they go to the file directly with SQLite or system calls. HeldTasks
 * goes further and holds background jobs back, for tests about their order.
 */
#include "fakes.hpp"

#include "core/backups.hpp"
#include "core/event_store.hpp"
#include "core/files.hpp"
#include "core/store_service.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace veloria {
namespace {

using namespace veloria::test;
namespace fs = std::filesystem;

// The process id keeps runs at the same time apart. A directory left by an earlier run with the
// same id is removed first, so the result is always empty.
fs::path freshDir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("veloria-store-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Builds a complete, valid, non-repeating record on 2026-12-14. The tests compare dumped text as
// well as values, so the order of the members here matters.
Json event(const std::string& id, const std::string& title = "Standup") {
    return Json{{"id", id},         {"title", title}, {"loc", ""},       {"desc", ""},
                {"date", "2026-12-14"}, {"allDay", false}, {"start", "09:30"}, {"end", ""},
                {"color", "#1a73e8"}, {"repeat", "none"}, {"remind", -1}};
}

// Keeps the order of the array, because the tests compare list order as well as content.
std::vector<std::string> idsOf(const std::string& json) {
    std::vector<std::string> ids;
    for (const auto& record : Json::parse(json)) ids.push_back(record["id"].get<std::string>());
    return ids;
}

// The page's view of the database: the commands through the dispatcher.
class StoreCalls : public ::testing::Test {
protected:
    // The running test's name goes into the directory name, so two tests of this fixture do not
    // share files.
    StoreCalls() : dir(freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name())) { reopen(); }
    ~StoreCalls() override { fs::remove_all(dir); }

    // Stands in for a restart of the program: a new dispatcher and a new service on the same file.
    // It also works when a test has already reset the service or replaced the file.
    void reopen() {
        dispatcher = std::make_unique<Dispatcher>(mainWindowPermissions());
        // The new service is constructed before the assignment destroys the old one, so a test
        // that needs the file closed in between calls service.reset() first. The clock reads the
        // member now at each call, so moving it affects a service that already exists.
        service = std::make_unique<StoreService>(dir / "events.sqlite", tasks, [this] { return now; });
        service->registerCommands(*dispatcher);
    }
    // Sends one command and hands back its answer. The reply writes to a local variable by
    // reference, so this only suits tasks that finish before dispatch returns; tests that hold
    // jobs back dispatch for themselves with an Outcome that lives longer.
    Outcome call(const std::string& cmd, const Json& args = Json::object()) {
        Outcome outcome;
        dispatcher->dispatch(Json{{"cmd", cmd}, {"args", args}}.dump(),
                             Reply([&](bool ok, const std::string& text) { outcome = {true, ok, text}; }));
        return outcome;
    }
    // Replaces the database with a file made by `sql` (an older version's tables), then opens it again.
    void startFrom(const char* sql) {
        // Nothing at the path is deleted here: the SQL runs on whatever is there, and CREATE TABLE
        // would fail on a table that exists. Call it before any command has filled the database. A
        // failed ASSERT leaves only this helper, not the test.
        service.reset();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "events.sqlite").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        reopen();
    }
    std::vector<std::string> storedIds() {
        Outcome loaded = call("store.load");
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
        // function that returns one.
        EXPECT_TRUE(loaded.ok) << loaded.text;
        return idsOf(loaded.value()["events"].dump());
    }

    // The order is the one backup.list answers with, and tests take front() as the newest backup.
    std::vector<std::string> backupIds() {
        std::vector<std::string> ids;
        Outcome listed = call("backup.list");
        EXPECT_TRUE(listed.ok) << listed.text;
        Json value = listed.value();
        for (const auto& entry : value["backups"]) ids.push_back(entry["id"].get<std::string>());
        return ids;
    }

    fs::path dir;
    std::int64_t now = 1'797'206'400'000;  // 2026-12-14 00:00 UTC
    // Declared before the service, which holds on to it, and therefore destroyed after it.
    InlineTasks tasks;
    std::unique_ptr<Dispatcher> dispatcher;
    std::unique_ptr<StoreService> service;
};

TEST_F(StoreCalls, ChangesSurviveAReopenInListOrderWithMembersAsWritten) {
    // New records without "after" go to the end in the order given, here a, b, c.
    EXPECT_TRUE(call("store.commit", {{"put", {event("a"), event("b"), event("c")}}, {"removed", Json::array()}}).ok);
    // An undone deletion returns to its place: "b" goes back after "a".
    EXPECT_TRUE(call("store.commit", {{"put", Json::array()}, {"removed", {"b"}}}).ok);
    EXPECT_TRUE(call("store.commit", {{"put", {event("b", "Back")}}, {"after", {"a"}}, {"removed", Json::array()}}).ok);
    // A null in "after" means the very front, so the list is now z, a, b, c.
    EXPECT_TRUE(call("store.commit", {{"put", {event("z")}}, {"after", {nullptr}}, {"removed", Json::array()}}).ok);
    // An id that is already stored, put without "after", is changed where it stands.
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
        // The newest record sits directly behind "a", so the expected list ends up as a, n79, n78
        // and so on down to n0, then end. With 80 rounds the test goes well past the point where
        // halving stops giving new positions.
        expected.insert(expected.begin() + 1, id);
    }
    expected.push_back("end");
    EXPECT_EQ(storedIds(), expected);
}

TEST_F(StoreCalls, InvalidCallsAreRefusedWholeAndWriteNothing) {
    ASSERT_TRUE(call("store.commit", {{"put", {event("keep")}}, {"removed", Json::array()}}).ok);
    // The title alone is as long as the whole record may be, so the record with its other members
    // is over the limit.
    Json tooLarge = event("big", std::string(kMaxRecordBytes, 'x'));
    // Where a case holds the valid record "x", it also has one fault beside it. If a call wrote
    // its good part before finding the fault, "x" would turn up in the final check. "keep" must
    // survive as well, even where a case names it for removal.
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
        // Both halves count: a call that gets no answer would leave the page waiting, so it fails
        // the test just as an accepted one does.
        EXPECT_TRUE(outcome.answered && !outcome.ok) << args.dump().substr(0, 200);
    }
    EXPECT_FALSE(call("store.replaceAll", {{"events", {event("x"), {{"id", 1}}}}}).ok);
    EXPECT_EQ(storedIds(), std::vector<std::string>{"keep"});
}

// The old list must be gone completely, and the migrated flag starts as false, is set by the same
// call that replaces the events, and is still set after a reopen.
TEST_F(StoreCalls, ReplaceAllIsOneTransactionAndCanRecordTheTakeOver) {
    ASSERT_TRUE(call("store.commit", {{"put", {event("old")}}, {"removed", Json::array()}}).ok);
    EXPECT_EQ(call("store.load").value()["migrated"], false);
    ASSERT_TRUE(call("store.replaceAll", {{"events", {event("n1"), event("n2")}}, {"migrated", true}}).ok);
    EXPECT_EQ(storedIds(), (std::vector<std::string>{"n1", "n2"}));
    reopen();
    EXPECT_EQ(call("store.load").value()["migrated"], true);
}

// The sync bookkeeping travels with the records it describes: one transaction for both,
// refused whole when any part is wrong.
TEST_F(StoreCalls, SyncRowsAreWrittenWithTheRecordsAndSurviveAReopen) {
    Json row{{"key", "item acct:https://dav.example/cal/a.ics"}, {"etag", "\"1\""}, {"ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"}};
    Json token{{"key", "token acct:https://dav.example/cal/"}, {"token", "t1"}};
    ASSERT_TRUE(call("store.commit", {{"put", {event("a")}}, {"removed", Json::array()}, {"sync", {{"put", {row, token}}, {"removed", Json::array()}}}}).ok);
    // The event part of each case is valid and would add "b"; only the sync part is wrong. In
    // turn: not an object, a row without a key, an empty key, one key twice, a key both put and
    // removed, a removed key that is not a string, and no removed list.
    for (const Json& args : {
             Json{{"put", {event("b")}}, {"removed", Json::array()}, {"sync", "x"}},
             Json{{"put", {event("b")}}, {"removed", Json::array()}, {"sync", {{"put", {{{"etag", "1"}}}}, {"removed", Json::array()}}}},
             Json{{"put", {event("b")}}, {"removed", Json::array()}, {"sync", {{"put", {{{"key", ""}}}}, {"removed", Json::array()}}}},
             Json{{"put", {event("b")}}, {"removed", Json::array()}, {"sync", {{"put", {row, row}}, {"removed", Json::array()}}}},
             Json{{"put", {event("b")}}, {"removed", Json::array()}, {"sync", {{"put", {row}}, {"removed", {row["key"]}}}}},
             Json{{"put", {event("b")}}, {"removed", Json::array()}, {"sync", {{"put", Json::array()}, {"removed", {7}}}}},
             Json{{"put", {event("b")}}, {"removed", Json::array()}, {"sync", {{"put", Json::array()}}}},
         }) {
        Outcome refused = call("store.commit", args);
        EXPECT_TRUE(refused.answered && !refused.ok) << args.dump();
    }
    EXPECT_EQ(storedIds(), (std::vector<std::string>{"a"}));

    // Same key with a new etag: the stored row must be replaced, not joined by a second one. The
    // token row is removed in the same call, which leaves exactly one row to load.
    Json changed = row;
    changed["etag"] = "\"2\"";
    ASSERT_TRUE(call("store.commit", {{"put", Json::array()}, {"removed", {"a"}}, {"sync", {{"put", {changed}}, {"removed", {token["key"]}}}}}).ok);
    reopen();
    Outcome loaded = call("sync.load");
    ASSERT_TRUE(loaded.ok) << loaded.text;
    EXPECT_EQ(loaded.value(), Json::array({changed}));
    EXPECT_TRUE(storedIds().empty());
}

// A database made before the sync rows existed keeps its records and gains the table.
TEST_F(StoreCalls, ADatabaseFromTheFirstVersionIsUpgraded) {
    // Version 1 has no sync table. The record is inserted with plain SQL, so it has only the
    // columns that version knew.
    startFrom(
        "CREATE TABLE events (id TEXT PRIMARY KEY NOT NULL, pos REAL NOT NULL, body TEXT NOT NULL);"
        "CREATE TABLE meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
        "INSERT INTO events VALUES ('old', 1, '{\"id\":\"old\"}');PRAGMA user_version=1;");
    EXPECT_EQ(storedIds(), (std::vector<std::string>{"old"}));
    EXPECT_EQ(call("sync.load").value(), Json::array());
    EXPECT_TRUE(call("store.commit", {{"put", Json::array()}, {"removed", Json::array()}, {"sync", {{"put", {{{"key", "k"}}}}, {"removed", Json::array()}}}}).ok);
    EXPECT_EQ(call("sync.load").value(), Json::array({{{"key", "k"}}}));
}

// A write the disk refuses (here: the file may not grow, as on a full disk)
// fails the call and leaves every earlier change in place.
TEST_F(StoreCalls, AFailedWriteLeavesThePreviousStateIntact) {
    std::vector<Json> first;
    for (int i = 0; i < 50; ++i) first.push_back(event("e" + std::to_string(i)));
    // These fifty records are the state that must come back after the refused write.
    ASSERT_TRUE(call("store.commit", {{"put", first}, {"removed", Json::array()}}).ok);
    ASSERT_TRUE(call("store.load").ok);

    // Going over the file size limit raises SIGXFSZ, which would end the process. Once the signal
    // is ignored, the write fails with an error that the store can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tiny = saved;
    // Only the soft limit is lowered, because an ordinary process may not raise its hard limit
    // again afterwards.
    tiny.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &tiny);
    std::vector<Json> big;
    // About 400 KB of titles against a limit of 64 KiB, so the commit cannot fit.
    for (int i = 0; i < 200; ++i) big.push_back(event("big" + std::to_string(i), std::string(2000, 'x')));
    Outcome refused = call("store.commit", {{"put", big}, {"removed", {"e0", "e1"}}});
    // The limit holds for the whole process, so it is lifted before any check that could end the
    // test early and before the file is opened again.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_TRUE(refused.answered && !refused.ok);
    reopen();
    std::vector<std::string> ids = storedIds();
    ASSERT_EQ(ids.size(), 50u);
    // The refused call also asked to remove e0 and e1. Finding e0 still in front, with all fifty
    // present, shows that the removals were undone together with the insertions.
    EXPECT_EQ(ids.front(), "e0");
    EXPECT_TRUE(call("store.commit", {{"put", {event("after")}}, {"removed", Json::array()}}).ok);
}

TEST_F(StoreCalls, ACorruptFileIsMovedAsideAndANewOneStarted) {
    // Two kinds of damage: a text shorter than SQLite's 100-byte header, and two full 4096-byte
    // blocks of a meaningless byte.
    for (const std::string garbage : {std::string("this is not a database, just text"), std::string(8192, '\x07')}) {
        // Starting from an empty directory in each round makes the number in the set-aside name
        // begin at 1 again.
        fs::remove_all(dir);
        fs::create_directories(dir);
        writeFileAtomic(dir / "events.sqlite", garbage);
        reopen();
        Outcome loaded = call("store.load");
        ASSERT_TRUE(loaded.ok) << loaded.text;
        EXPECT_EQ(loaded.value()["events"], Json::array());
        EXPECT_EQ(loaded.value()["movedAside"], "events.corrupt-1.sqlite");
        // The damaged file is renamed with its bytes untouched, so whatever can be rescued from it
        // is still there.
        EXPECT_EQ(readFile(dir / "events.corrupt-1.sqlite"), garbage);
        EXPECT_TRUE(call("store.commit", {{"put", {event("new")}}, {"removed", Json::array()}}).ok);
        reopen();
        EXPECT_EQ(storedIds(), std::vector<std::string>{"new"});
    }
}

TEST_F(StoreCalls, ATruncatedDatabaseIsMovedAside) {
    std::vector<Json> many;
    // More than 200 KB of titles, so that half of the file is still many pages.
    for (int i = 0; i < 400; ++i) many.push_back(event("e" + std::to_string(i), std::string(500, 'x')));
    ASSERT_TRUE(call("store.commit", {{"put", many}, {"removed", Json::array()}}).ok);
    service.reset();  // closes: the log is folded into the file
    // The cut leaves the header at the start intact. Unlike the garbage above, this file still
    // looks like a database at first sight, and the damage shows only in what is missing further
    // on.
    fs::resize_file(dir / "events.sqlite", fs::file_size(dir / "events.sqlite") / 2);
    reopen();
    Outcome loaded = call("store.load");
    ASSERT_TRUE(loaded.ok) << loaded.text;
    EXPECT_EQ(loaded.value()["movedAside"], "events.corrupt-1.sqlite");
    EXPECT_TRUE(fs::exists(dir / "events.corrupt-1.sqlite"));
}

TEST_F(StoreCalls, RowsThatAreNotRecordsAreKeptButNotLoaded) {
    // Rows damaged the way another program might leave them; the last two are still records.
    const std::vector<std::pair<std::string, std::string>> bodies = {
        {"cut", R"({"id": "cut", "title": "A)"},
        {"number", R"({"id": 5, "title": "A"})"},
        {"none", R"({"title": "A"})"},
        {"nested", R"({"title": "A", "more": {"id": "nested"}})"},
        {"list", R"([{"id": "list"}])"},
        {"bare", R"("list")"},
        {"trailing", R"({"id": "trailing"} {"id": "x"})"},
        {"null", R"({"id": null})"},
        {"late", R"({"title": "A", "tags": ["id"], "id": "late"})"},
        {"deep", R"({"id": "deep", "x": [[{"id": 1}]]})"},
    };
    Json put = Json::array({event("a")});
    // Valid records go in first under the same ids, since the commit command would refuse most of
    // these bodies. The UPDATE statements below then spoil the body column and leave id and
    // position as they are.
    for (const auto& [id, body] : bodies) put.push_back(event(id));
    ASSERT_TRUE(call("store.commit", {{"put", put}, {"removed", Json::array()}}).ok);
    service.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "events.sqlite").c_str(), &db), SQLITE_OK);
    for (const auto& [id, body] : bodies) {
        sqlite3_stmt* update = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE events SET body = ?1 WHERE id = ?2", -1, &update, nullptr), SQLITE_OK);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the binding does not
        // depend on how long the string lives.
        sqlite3_bind_text(update, 1, body.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, id.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
        sqlite3_finalize(update);
    }
    sqlite3_close(db);
    reopen();
    Outcome loaded = call("store.load");
    ASSERT_TRUE(loaded.ok);
    // "late" has the text "id" inside an array before its real id, and "deep" has another id
    // further in. Both load, because what counts is a string id at the top level of an object.
    EXPECT_EQ(idsOf(loaded.value()["events"].dump()), (std::vector<std::string>{"a", "late", "deep"}));
    EXPECT_EQ(loaded.value()["unreadable"], bodies.size() - 2);
    service.reset();
    EventStore store(dir / "events.sqlite");
    // Counted in the table itself: the ten bodies and "a" make eleven rows. The eight unreadable
    // ones are left out of the answer but not deleted.
    EXPECT_EQ(store.count(), bodies.size() + 1);
}

// A name is the UTC time to the millisecond followed by the number of events, and parsing must
// give both back. Names that would not be written in that form are refused: a count with a leading
// zero, month 13, hour 24, no count, or anything before or after the name.
TEST(BackupNames, OnlyTheNamesTheHostGivesAreBackups) {
    const std::int64_t at = 1'797'215'700'123;  // 2026-12-14 02:35:00.123 UTC
    EXPECT_EQ(backupName(at, 42), "backup-20261214T023500123Z-42.json");
    auto entry = parseBackupName("backup-20261214T023500123Z-42.json");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->time, at);
    EXPECT_EQ(entry->count, 42u);
    for (const char* name : {"../events.sqlite", "/etc/passwd", "events.sqlite", "backup-20261214T023500123Z-042.json",
                             "backup-20261314T023500123Z-1.json", "backup-20261214T243500123Z-1.json",
                             "backup-20261214T023500123Z-1.json/../../events.sqlite", "backup-20261214T023500123Z-.json",
                             "backup-20261214T023500123Z-1.json.tmp", "xbackup-20261214T023500123Z-1.json"})
        EXPECT_FALSE(parseBackupName(name)) << name;
}

TEST(BackupRotation, KeepsTheTenNewestAndTheNewestOfEachOfFourteenDays) {
    const std::int64_t hour = 3'600'000, day = 24 * hour;
    const std::int64_t now = 1'797'206'400'000 + 12 * hour;  // noon
    const std::int64_t today = now - 12 * hour;
    std::vector<BackupEntry> all;
    auto add = [&](std::int64_t time, const std::string& id) { all.push_back({id, time, 1}); };
    // Ten minutes apart from midnight, so "today 11" at 01:50 is the newest. The ten newest are 11
    // down to 2, which leaves 1 and 0 to go.
    for (int i = 11; i >= 0; --i) add(today + i * 10 * 60'000, "today " + std::to_string(i));  // a burst of 12 this morning
    for (int d = 1; d <= 20; ++d) {
        add(today - d * day + 6 * hour, "day -" + std::to_string(d));
        // Day -5 gets three backups, at 06:00, 02:00 and 01:00. Only the one at 06:00 stands for
        // that day; the other two go.
        if (d == 5) add(today - d * day + 2 * hour, "day -5 early"), add(today - d * day + 1 * hour, "day -5 earliest");
    }
    std::vector<std::string> expected{"today 1", "today 0", "day -5 early", "day -5 earliest"};
    // Today counts as the first of the fourteen days, so day -13 is the last one kept and day -14
    // the first to go. The expected list runs from newest to oldest.
    for (int d = 14; d <= 20; ++d) expected.push_back("day -" + std::to_string(d));
    EXPECT_EQ(backupsToRemove(all, now), expected);
    // Fewer than ten: nothing goes, however old.
    EXPECT_EQ(backupsToRemove({{"old", now - 400 * day, 3}}, now), std::vector<std::string>{});
}

TEST_F(StoreCalls, BackupsFollowChangesOnlyWhenTheContentChangedAndReadBackAsAnExportFile) {
    ASSERT_TRUE(call("store.commit", {{"put", {event("a"), event("b", "Lunch")}}, {"removed", Json::array()}}).ok);
    EXPECT_EQ(backupIds(), std::vector<std::string>{});  // not before the list has been left alone
    now += 1000;
    ASSERT_TRUE(call("store.commit", {{"put", {event("c")}}, {"removed", Json::array()}}).ok);
    // Each of the two commits has set a timer of its own.
    ASSERT_EQ(tasks.timers.size(), 2u);
    // Fired out of order on purpose. The later timer writes the backup, and the earlier one must
    // then add nothing, so a single file with three events is expected.
    tasks.timers[1]();
    tasks.timers[0]();  // an earlier change's timer: superseded
    tasks.timers.clear();
    std::vector<std::string> ids = backupIds();
    ASSERT_EQ(ids, std::vector<std::string>{"backup-20261214T000001000Z-3.json"});
    Json file = Json::parse(call("backup.read", {{"id", ids[0]}}).value().get<std::string>());
    EXPECT_EQ(file["app"], "veloria-calendar");
    EXPECT_EQ(file["version"], 1);
    EXPECT_EQ(file["events"][1].dump(), event("b", "Lunch").dump());
    // Compares the raw text, since parsing would hide the indentation and the order of the
    // members.
    EXPECT_TRUE(readFile(dir / "backups" / ids[0]).starts_with("{\n  \"app\": \"veloria-calendar\",\n  \"version\": 1,\n  \"events\": [\n    {\n      \"id\": \"a\",\n"));

    now += 1000;
    EXPECT_EQ(call("backup.create").value(), nullptr);  // nothing changed since
    // Before an import: the list as it was, then the import.
    ASSERT_TRUE(call("store.replaceAll", {{"events", {event("x")}}, {"backup", true}}).ok);
    // The replaceAll asked for a backup first, but the list had not changed since the last one, so
    // no second file appears.
    EXPECT_EQ(backupIds().size(), 1u);
    ASSERT_TRUE(call("store.commit", {{"put", {event("y")}}, {"removed", Json::array()}, {"backup", true}}).ok);
    // The count is 1, for "x" alone: the backup was taken before "y" was written. Its time is the
    // moved clock, two seconds after midnight.
    EXPECT_EQ(backupIds().front(), "backup-20261214T000002000Z-1.json");
}

TEST_F(StoreCalls, AFailedAutomaticBackupIsToldOnceWithTheNextChangeAndListedUntilOneSucceeds) {
    // A file where the backup folder should be: no backup can be written.
    ASSERT_TRUE(call("store.commit", {{"put", {event("a")}}, {"removed", Json::array()}}).ok);
    { std::ofstream(dir / "backups") << "in the way"; }
    // Runs the automatic backup that the commit has set up. It fails, and since no call is waiting
    // for it, the failure has to be remembered.
    tasks.fireTimers();
    EXPECT_TRUE(call("backup.list").value()["failed"].is_object());
    EXPECT_EQ(call("backup.list").value()["failed"]["time"], now);

    Outcome next = call("store.commit", {{"put", {event("b")}}, {"removed", Json::array()}});
    ASSERT_TRUE(next.ok) << next.text;  // the change itself is saved
    // The change succeeds and its answer carries the earlier failure. The next call's answer is
    // null again, while backup.list would go on reporting it.
    EXPECT_EQ(next.value()["backupFailed"]["reason"], "failed");
    EXPECT_EQ(call("store.replaceAll", {{"events", {event("a"), event("b")}}}).value(), nullptr);  // told once
    EXPECT_EQ(storedIds(), (std::vector<std::string>{"a", "b"}));

    fs::remove(dir / "backups");
    // Changes made since the failure have set timers too. With the obstacle gone the backup
    // succeeds, which clears the remembered failure.
    tasks.fireTimers();
    EXPECT_TRUE(call("backup.list").value()["failed"].is_null());
    EXPECT_EQ(backupIds().size(), 1u);
}

TEST_F(StoreCalls, ARunOfEmptyListsNeverRotatesGoodBackupsAway) {
    // Twelve backups of different lists, one minute apart. They fall on one day, so only the rule
    // of the ten newest keeps any beyond the last, and two are rotated away.
    for (int i = 0; i < 12; ++i) {
        now += 60'000;
        ASSERT_TRUE(call("store.commit", {{"put", {event("e" + std::to_string(i))}}, {"removed", Json::array()}}).ok);
        ASSERT_TRUE(call("backup.create").value().is_string());
    }
    std::vector<std::string> kept = backupIds();
    EXPECT_EQ(kept.size(), 10u);
    std::vector<std::string> all;
    for (int i = 0; i < 12; ++i) all.push_back("e" + std::to_string(i));
    ASSERT_TRUE(call("store.commit", {{"put", Json::array()}, {"removed", all}}).ok);
    // Thirty rounds try all three ways to a backup: on request, before a replacement and by timer.
    // If empty lists were written, they would fill the ten newest places and the place for the
    // day, and the good ones would be gone.
    for (int i = 0; i < 30; ++i) {
        now += 60'000;
        EXPECT_EQ(call("backup.create").value(), nullptr);
        ASSERT_TRUE(call("store.replaceAll", {{"events", Json::array()}, {"backup", true}}).ok);
        tasks.fireTimers();
    }
    EXPECT_EQ(backupIds(), kept);
}

TEST_F(StoreCalls, NoIdFromThePageReachesAFileOutsideTheBackups) {
    ASSERT_TRUE(call("store.commit", {{"put", {event("a")}}, {"removed", Json::array()}}).ok);
    ASSERT_TRUE(call("backup.create").value().is_string());
    writeFileAtomic(dir / "secret.json", "{\"secret\": true}");
    // A file named like a backup that is a link to another file.
    fs::create_symlink(dir / "secret.json", dir / "backups" / "backup-20261201T000000000Z-1.json");
    // A folder with a well-formed backup name. Like the link above, it passes a check of the name
    // alone, so the kind of file has to be checked as well.
    fs::create_directories(dir / "backups" / "backup-20261202T000000000Z-1.json");
    for (const Json& id : {Json("../secret.json"), Json((dir / "secret.json").string()), Json("../events.sqlite"),
                           Json("backup-20261201T000000000Z-1.json"), Json("backup-20261202T000000000Z-1.json"),
                           Json("backup-20261214T000000000Z-1.json/../../secret.json"), Json(5), Json()}) {
        Outcome outcome = call("backup.read", {{"id", id}});
        EXPECT_TRUE(outcome.answered && !outcome.ok) << id.dump();
        // Some of the ids contain this word themselves, so the message may repeat neither the
        // file's content nor the id that was asked for.
        EXPECT_EQ(outcome.text.find("secret"), std::string::npos);
    }
    EXPECT_EQ(backupIds().size(), 1u);  // the link and the folder are not listed
}

// The class of a failure leads its message, so the page can say why in the user's language.
TEST_F(StoreCalls, AWriteHeldUpByAnotherProgramSaysTheDatabaseIsLocked) {
    ASSERT_TRUE(call("store.commit", {{"put", {event("a")}}, {"removed", Json::array()}}).ok);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "events.sqlite").c_str(), &other), SQLITE_OK);
    // A second connection holds the write lock, as another program would, until the ROLLBACK
    // below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    Outcome refused = call("store.commit", {{"put", {event("b")}}, {"removed", Json::array()}});
    // Released before the checks, so that the load at the end is not held up by the same lock.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.text.starts_with("locked: ")) << refused.text;
    EXPECT_EQ(storedIds(), std::vector<std::string>{"a"});
}

// A real full disk and a real read-only one: a small file system mounted for the test, where
// the test may mount (as root in the test machines' containers).
TEST_F(StoreCalls, WritesToAFullOrReadOnlyDiskSayWhy) {
    // Closed first, because the mount covers the directory and a file opened earlier would still
    // be the one underneath.
    service.reset();
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
    struct Unmount {
        fs::path dir;
        // Runs when the test body ends, also after a failed ASSERT, and so before the fixture
        // removes the directory. MNT_DETACH works even while the service still has files open
        // there.
        ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
    } unmount{dir};
    reopen();
    ASSERT_TRUE(call("store.commit", {{"put", {event("a")}}, {"removed", Json::array()}}).ok);
    std::vector<Json> big;
    // About 400 KB of titles on a disk of 256 KB.
    for (int i = 0; i < 100; ++i) big.push_back(event("big" + std::to_string(i), std::string(4000, 'x')));
    Outcome full = call("store.commit", {{"put", big}, {"removed", Json::array()}});
    EXPECT_FALSE(full.ok);
    EXPECT_TRUE(full.text.starts_with("full: ")) << full.text;
    // A file system cannot be made read-only while a file on it is open for writing, so the
    // service has to let go first.
    service.reset();
    ASSERT_EQ(::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    reopen();
    // The events can still be read, and the page hears that nothing can be saved.
    Outcome loaded = call("store.load");
    ASSERT_TRUE(loaded.ok) << loaded.text;
    EXPECT_EQ(loaded.value()["readOnly"], true);
    EXPECT_EQ(idsOf(loaded.value()["events"].dump()), std::vector<std::string>{"a"});
    Outcome readOnly = call("store.commit", {{"put", {event("b")}}, {"removed", Json::array()}});
    EXPECT_FALSE(readOnly.ok);
    EXPECT_TRUE(readOnly.text.starts_with("readonly: ")) << readOnly.text;
}

// Background work that finishes only when told, and timers that fire only when told.
struct HeldTasks : TaskPort {
    std::vector<std::function<void()>> pending;
    std::vector<std::function<void()>> timers;
    void runInBackground(std::function<void()> work, std::function<void()> done) override {
        pending.push_back([work, done] {
            work();
            done();
        });
    }
    void runLater(unsigned, std::function<void()> fn) override { timers.push_back(std::move(fn)); }
    // Runs the job `i` of those waiting now and forgets it.
    void finish(std::size_t i) {
        // Taken out of the list before it runs, because the job may queue another one and so
        // change the vector underneath itself.
        auto job = std::move(pending.at(i));
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
        job();
    }
};

TEST_F(StoreCalls, AChangeIsAnsweredWhileTheAutomaticBackupIsStillBeingWritten) {
    HeldTasks port;
    Dispatcher calls(mainWindowPermissions());
    // The clock is read inside the backup's write: held there, it stops the writer midway.
    std::mutex m;
    std::condition_variable turn;
    bool hold = false, writing = false, goOn = false;
    // While hold is set, whoever reads this clock announces it through writing and waits for goOn.
    // Waiting releases the mutex, so the test thread can go on. The flags and the mutex are
    // declared before the store, whose clock refers to them.
    StoreService store(dir / "held.sqlite", port, [&] {
        std::unique_lock lock(m);
        if (hold) {
            writing = true;
            turn.notify_all();
            turn.wait(lock, [&] { return goOn; });
        }
        return now;
    });
    store.registerCommands(calls);
    auto commit = [&](const std::string& id, Outcome& outcome) {
        calls.dispatch(Json{{"cmd", "store.commit"}, {"args", {{"put", {event(id)}}, {"removed", Json::array()}}}}.dump(),
                       Reply([&outcome](bool ok, const std::string& text) { outcome = {true, ok, text}; }));
    };
    Outcome first, second;
    commit("a", first);
    // The commit is itself a background job and is answered only once that job has run.
    port.finish(0);
    ASSERT_TRUE(first.ok) << first.text;

    // The backup's turn in the queue reads the list; writing the file is a job of its own.
    ASSERT_EQ(port.timers.size(), 1u);
    port.timers[0]();
    ASSERT_EQ(port.pending.size(), 1u);
    // Runs the job that reads the list. It queues the write of the file, which is the one job left
    // afterwards.
    port.finish(0);
    ASSERT_EQ(port.pending.size(), 1u);

    // That file is being written (on a thread of its own) when a change comes.
    auto write = std::move(port.pending[0]);
    // Emptied so that the next job to arrive, the commit of "b", is at index 0.
    port.pending.clear();
    {
        std::lock_guard lock(m);
        hold = true;
    }
    std::thread writer(write);
    {
        std::unique_lock lock(m);
        // From here on the writer is known to be inside its write; without this wait the commit
        // could come too early and prove nothing.
        turn.wait(lock, [&] { return writing; });
    }
    commit("b", second);
    // The commit has reached the port although the write is not finished. If both shared one
    // queue, nothing would be pending here.
    ASSERT_EQ(port.pending.size(), 1u);
    // On its own thread, so that a commit which does wait for the backup runs into the time limit
    // below and does not hang the test.
    auto answered = std::async(std::launch::async, [&] { port.finish(0); });
    bool inTime = answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    {
        std::lock_guard lock(m);
        // Set whether or not the commit was in time, since both threads must end before the locals
        // they use go away.
        goOn = true;
    }
    turn.notify_all();
    writer.join();
    answered.wait();
    EXPECT_TRUE(inTime) << "the change waited for the backup's write";
    EXPECT_TRUE(second.ok) << second.text;

    // The backup holds the list as it was when the backup was due.
    BackupFolder folder(dir / "backups");
    std::vector<BackupEntry> written = folder.list();
    ASSERT_EQ(written.size(), 1u);
    // Only "a": the list was read before "b" was committed, even though the file was finished
    // later.
    EXPECT_EQ(written[0].count, 1u);
}

// A span includes both of its ends. A record gets a limited one only if it says it does not
// repeat, belongs to no series and has a readable date; in doubt it counts as drawn on every day,
// so a load may bring too much but never leaves it out. An end date that is unreadable or before
// the start is ignored, which leaves the start day alone.
TEST(DaySpans, ARecordIsGivenTheDaysItCanBeDrawnOn) {
    const DaySpan every;
    const std::vector<std::pair<Json, DaySpan>> cases = {
        {{{"date", "2026-12-14"}, {"repeat", "none"}}, {"2026-12-14", "2026-12-14"}},
        {{{"date", "2026-12-14"}, {"endDate", "2026-12-18"}, {"repeat", "none"}}, {"2026-12-14", "2026-12-18"}},
        {{{"date", "2026-12-14"}, {"endDate", "2026-12-01"}, {"repeat", "none"}}, {"2026-12-14", "2026-12-14"}},  // an end before the start
        {{{"date", "2026-12-14"}, {"endDate", "soon"}, {"repeat", "none"}}, {"2026-12-14", "2026-12-14"}},
        {{{"date", "2026-12-14"}, {"repeat", "weekly"}}, every},
        {{{"date", "2026-12-14"}, {"repeat", "yearly"}, {"rule", {{"lunar", true}}}}, every},
        {{{"date", "2026-12-14"}, {"repeat", "none"}, {"series", "s1"}, {"orig", "2026-12-10"}}, every},  // a replaced occurrence
        {{{"date", "2026-12-14"}}, every},                                                              // no repeat member
        {{{"date", "14/12/2026"}, {"repeat", "none"}}, every},
        {{{"date", 20261214}, {"repeat", "none"}}, every},
        {{{"repeat", "none"}}, every},
    };
    for (const auto& [record, span] : cases) {
        Json full = record;
        full["id"] = "x";
        EXPECT_EQ(spanOf(full), span) << record.dump();
    }
}

TEST_F(StoreCalls, ALoadOfSomeDaysAnswersTheRecordsDrawnOnThemInListOrder) {
    auto on = [](const std::string& id, const std::string& date, Json more = Json::object()) {
        Json e = event(id);
        e["date"] = date;
        // Members in more replace those of the base record, so a given "repeat" overrides "none".
        e.update(more);
        return e;
    };
    Json put = {
        on("before", "2026-10-01"),
        on("weekly", "2020-01-06", {{"repeat", "weekly"}}),
        on("into", "2026-11-20", {{"endDate", "2026-12-02"}, {"allDay", true}}),
        on("inside", "2026-12-14"),
        on("moved", "2027-06-01", {{"series", "weekly"}, {"orig", "2020-01-13"}}),
        on("after", "2027-03-01"),
        on("edge", "2027-01-31"),
    };
    ASSERT_TRUE(call("store.commit", {{"put", put}, {"removed", Json::array()}}).ok);
    Json days = {{"from", "2026-12-01"}, {"to", "2027-01-31"}};
    Outcome some = call("store.load", days);
    ASSERT_TRUE(some.ok) << some.text;
    // "into" begins in November but ends on December 2, and "edge" lies on the last day asked for,
    // which is included. "weekly" and "moved" come whatever their dates are, because one repeats
    // and the other replaces an occurrence of a series.
    EXPECT_EQ(idsOf(some.value()["events"].dump()), (std::vector<std::string>{"weekly", "into", "inside", "moved", "edge"}));
    EXPECT_EQ(some.value()["partial"], true);
    Outcome all = call("store.load");
    // The member is absent, not false, when the whole list was asked for.
    EXPECT_FALSE(all.value().contains("partial"));
    EXPECT_EQ(all.value()["events"].size(), put.size());

    // A record changed to other days moves with its change; a repeating one is read with every load.
    ASSERT_TRUE(call("store.commit", {{"put", {on("inside", "2027-05-01"), on("after", "2027-02-01", {{"repeat", "monthly"}})}}, {"removed", Json::array()}}).ok);
    // "inside" has moved to May and drops out. "after" now repeats and comes in, at its old place
    // between "moved" and "edge", since an edit does not change the order.
    EXPECT_EQ(idsOf(call("store.load", days).value()["events"].dump()), (std::vector<std::string>{"weekly", "into", "moved", "after", "edge"}));
    ASSERT_TRUE(call("store.replaceAll", {{"events", {on("far", "2030-01-01"), on("near", "2026-12-31")}}}).ok);
    EXPECT_EQ(idsOf(call("store.load", days).value()["events"].dump()), std::vector<std::string>{"near"});

    // A range needs both days, each a readable date string, and may not end before it begins.
    for (const Json& bad : {Json{{"from", "2026-12-01"}}, Json{{"from", "2026-12-01"}, {"to", "2026-11-01"}},
                            Json{{"from", "2026-12-01"}, {"to", "next week"}}, Json{{"from", 1}, {"to", "2026-12-31"}}})
        EXPECT_FALSE(call("store.load", bad).ok) << bad.dump();
}

TEST_F(StoreCalls, AnOlderFileLearnsTheDaysOfEveryRecordItHolds) {
    // Version 2 has the sync table but no record of which days an event covers, so this must be
    // worked out from the bodies on opening. "long" covers all of December with neither end inside
    // it, and "cut" is a broken body that must not stop the upgrade.
    startFrom(
        "CREATE TABLE events (id TEXT PRIMARY KEY NOT NULL, pos REAL NOT NULL, body TEXT NOT NULL);"
        "CREATE TABLE meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
        "CREATE TABLE sync (key TEXT PRIMARY KEY NOT NULL, body TEXT NOT NULL);"
        "INSERT INTO events VALUES ('far', 1, '{\"id\":\"far\",\"date\":\"2030-01-01\",\"repeat\":\"none\"}');"
        "INSERT INTO events VALUES ('near', 2, '{\"id\":\"near\",\"date\":\"2026-12-20\",\"repeat\":\"none\"}');"
        "INSERT INTO events VALUES ('long', 3, '{\"id\":\"long\",\"date\":\"2026-01-01\",\"endDate\":\"2027-01-01\",\"repeat\":\"none\"}');"
        "INSERT INTO events VALUES ('daily', 4, '{\"id\":\"daily\",\"date\":\"2001-01-01\",\"repeat\":\"daily\"}');"
        "INSERT INTO events VALUES ('cut', 5, '{\"id\":\"cut\",\"date\":\"2030');"
        "PRAGMA user_version=2;");
    Outcome some = call("store.load", {{"from", "2026-12-01"}, {"to", "2026-12-31"}});
    ASSERT_TRUE(some.ok) << some.text;
    EXPECT_EQ(idsOf(some.value()["events"].dump()), (std::vector<std::string>{"near", "long", "daily"}));
    EXPECT_EQ(some.value()["partial"], true);
    Outcome all = call("store.load");
    EXPECT_EQ(idsOf(all.value()["events"].dump()), (std::vector<std::string>{"far", "near", "long", "daily"}));
    // The broken row is still in the table and is counted, not dropped by the upgrade.
    EXPECT_EQ(all.value()["unreadable"], 1);
}

TEST_F(StoreCalls, TheDatabaseOpenedEarlyIsWhatThePageReads) {
    ASSERT_TRUE(call("store.commit", {{"put", {event("a")}}, {"removed", Json::array()}}).ok);
    service.reset();
    fs::path file = dir / "events.sqlite";
    {
        // The inner block closes the stream, so the text is on disk before the store opens the
        // file.
        std::ofstream damaged(file, std::ios::binary | std::ios::trunc);
        damaged << "not a database, and long enough to be read as a header";
    }
    HeldTasks port;
    Dispatcher calls(mainWindowPermissions());
    StoreService store(file, port, [this] { return now; });
    store.registerCommands(calls);
    store.openEarly();
    ASSERT_EQ(port.pending.size(), 1u);
    // Runs the early opening; no command has been sent at this point.
    port.finish(0);
    // Set aside before the page asked anything, and told with its first load.
    EXPECT_TRUE(fs::exists(dir / "events.corrupt-1.sqlite"));
    Outcome outcome;
    calls.dispatch(Json{{"cmd", "store.load"}, {"args", {{"from", "2026-12-01"}, {"to", "2026-12-31"}}}}.dump(),
                   Reply([&outcome](bool ok, const std::string& text) { outcome = {true, ok, text}; }));
    while (!outcome.answered && !port.pending.empty()) port.finish(0);
    ASSERT_TRUE(outcome.ok) << outcome.text;
    EXPECT_EQ(outcome.value()["movedAside"], "events.corrupt-1.sqlite");
    EXPECT_EQ(outcome.value()["events"], Json::array());
}

TEST(SerialTasks, JobsRunOneAfterAnotherInOrder) {
    // A later job must wait for the earlier one.
    HeldTasks port;
    SerialTasks serial(port);
    std::vector<std::string> log;
    serial.run([&] { log.push_back("work 1"); }, [&] { log.push_back("done 1"); });
    serial.run([&] { log.push_back("work 2"); }, [&] { log.push_back("done 2"); });
    // Both jobs have been handed over, but only the first has reached the port. The second follows
    // when the first has run its work and its completion.
    ASSERT_EQ(port.pending.size(), 1u);
    port.pending[0]();
    ASSERT_EQ(port.pending.size(), 2u);
    port.pending[1]();
    EXPECT_EQ(log, (std::vector<std::string>{"work 1", "done 1", "work 2", "done 2"}));
}

}  // namespace
}  // namespace veloria
