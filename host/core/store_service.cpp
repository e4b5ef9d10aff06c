#include "core/store_service.hpp"

#include "core/backups.hpp"
#include "core/event_store.hpp"
#include "core/files.hpp"
#include "core/lock.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace veloria {

void SerialTasks::run(std::function<void()> work, std::function<void()> done) {
    queue_.push_back({std::move(work), std::move(done)});
    if (!busy_) next();
}

void SerialTasks::next() {
    if (queue_.empty()) {
        busy_ = false;
        return;
    }
    busy_ = true;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    port_.runInBackground(std::move(job.work), [this, done = std::move(job.done)] {
        if (done) done();
        next();
    });
}

struct StoreService::State {
    std::filesystem::path file;
    BackupFolder backups;
    Clock now;
    std::unique_ptr<EventStore> store;
    // Backups are written beside the queue of changes (a large one takes seconds), so the
    // folder and the failure below are shared with that writer. Writers take turns at the folder;
    // the failure has a lock of its own, so that answering a change never waits for a write.
    Lock folderLock;
    Lock failureLock;
    // The last automatic backup's failure ({time, reason}) until a backup succeeds; told once with a change.
    Json backupFailure;
    bool failureTold = false;

    State(std::filesystem::path f, Clock c) : file(std::move(f)), backups(file.parent_path() / "backups"), now(std::move(c)) {}

    // What store.load answers: the list in order (or the records drawn on some days of it, then
    // "partial"), and what the start should tell.
    std::string loadText(const std::optional<DaySpan>& days = std::nullopt) {
        EventStore& store = open();
        bool partial = days && store.knowsDays();
        EventStore::Loaded loaded = partial ? store.load(days->first, days->last) : store.load();
        Json moved = store.movedAside() ? Json(utf8Of(store.movedAside()->filename())) : Json();
        return "{\"events\":" + loaded.json + ",\"unreadable\":" + std::to_string(loaded.unreadable) +
               ",\"movedAside\":" + moved.dump() + ",\"migrated\":" + (store.migrated() ? "true" : "false") +
               ",\"readOnly\":" + (store.readOnly() ? "true" : "false") + (partial ? ",\"partial\":true}" : "}");
    }

    EventStore& open() {
        if (!store) store = std::make_unique<EventStore>(file);  // a failed open is tried again by the next call
        return *store;
    }
    std::optional<std::string> backup() { return writeBackup(open().records()); }
    std::optional<std::string> writeBackup(const std::vector<std::string>& records) {
        std::optional<std::string> id;
        {
            Held held(folderLock);
            id = backups.write(records, now());
        }
        Held held(failureLock);
        backupFailure = nullptr;
        return id;
    }
    void backupFailed(const std::exception& error) {
        auto* storeError = dynamic_cast<const StoreError*>(&error);
        Held held(failureLock);
        backupFailure = {{"time", now()}, {"reason", failureName(storeError ? storeError->reason : StoreFailure::Other)}};
        failureTold = false;
    }
    Json failure() {
        Held held(failureLock);
        return backupFailure;
    }
    // The answer to a change: null, or the automatic backup's failure the first time after it.
    std::string changed() {
        Held held(failureLock);
        if (backupFailure.is_null() || failureTold) return "null";
        failureTold = true;
        return Json{{"backupFailed", backupFailure}}.dump();
    }
};

StoreService::StoreService(std::filesystem::path file, TaskPort& tasks, Clock clock)
    : state_(std::make_shared<State>(std::move(file), std::move(clock))),
      tasks_(tasks),
      queue_(tasks),
      pending_(std::make_shared<unsigned>(0)) {
    if (!state_->now)
        state_->now = [] {
            using namespace std::chrono;
            return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        };
}

StoreService::~StoreService() = default;

void StoreService::openEarly() {
    queue_.run(
        [state = state_] {
            try {
                state->open();
            } catch (const std::exception&) {
                // The page's own load tries again and reports what went wrong.
            }
        },
        nullptr);
}

void StoreService::submit(const Reply& reply, std::function<std::string(State&)> work, bool changed) {
    struct Result {
        bool ok = false;
        std::string text;
    };
    auto result = std::make_shared<Result>();
    queue_.run(
        [state = state_, result, work = std::move(work)] {
            try {
                result->text = work(*state);
                result->ok = true;
            } catch (const std::exception& error) {
                result->text = error.what();
            }
        },
        [this, reply, result, changed] {
            result->ok ? reply.resolveText(result->text) : reply.reject(result->text);
            if (result->ok && changed) backupLater();
        });
}

void StoreService::backupLater() {
    unsigned mine = ++*pending_;
    std::weak_ptr<unsigned> alive = pending_;
    tasks_.runLater(kBackupDelayMs, [this, alive, mine] {
        auto pending = alive.lock();
        if (!pending || *pending != mine) return;  // gone, or another change came after this one
        // The records are read in the queue, so the backup is the list as of the last change; the
        // file is then written outside it, so a change made meanwhile does not wait for it.
        auto records = std::make_shared<std::optional<std::vector<std::string>>>();
        queue_.run(
            [state = state_, records] {
                try {
                    *records = state->open().records();
                } catch (const std::exception& error) {
                    state->backupFailed(error);  // the next change tries again, and its answer tells the page once
                }
            },
            [this, state = state_, records] {
                if (!*records) return;
                tasks_.runInBackground(
                    [state, records] {
                        try {
                            state->writeBackup(**records);
                        } catch (const std::exception& error) {
                            state->backupFailed(error);
                        }
                    },
                    [] {});
            });
    });
}

namespace {

// The optional days of a load, {from, to}: both day keys, or neither.
std::optional<DaySpan> daysArg(const Json& args) {
    auto from = args.find("from"), to = args.find("to");
    if (from == args.end() && to == args.end()) return std::nullopt;
    if (from == args.end() || to == args.end() || !from->is_string() || !to->is_string() ||
        !isDayKey(from->get_ref<const std::string&>()) || !isDayKey(to->get_ref<const std::string&>()) ||
        from->get_ref<const std::string&>() > to->get_ref<const std::string&>())
        throw std::invalid_argument("arguments from and to must be days (YYYY-MM-DD), from not after to");
    return DaySpan{from->get<std::string>(), to->get<std::string>()};
}

// The optional flag that asks for a backup of the list as it is before the change.
bool backupFirstArg(const Json& args) {
    auto it = args.find("backup");
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

void StoreService::registerCommands(Dispatcher& d) {
    d.on("store.load", [this](const Json& args, const Reply& reply) {
        std::optional<DaySpan> days = daysArg(args);
        // A change from the end of the last run may not have been backed up yet.
        submit(reply, [days](State& state) { return state.loadText(days); }, !days);
    });
    d.on("store.commit", [this](const Json& args, const Reply& reply) {
        auto change = std::make_shared<StoreChange>(changeArg(args));
        bool backupFirst = backupFirstArg(args) || change->migrated;
        submit(
            reply,
            [change, backupFirst](State& state) {
                if (backupFirst) state.backup();
                state.open().commit(*change);
                if (change->migrated) state.backup();  // the list just taken over
                return state.changed();
            },
            true);
    });
    d.on("sync.load", [this](const Json&, const Reply& reply) {
        submit(reply, [](State& state) { return state.open().syncRows(); });
    });
    d.on("store.replaceAll", [this](const Json& args, const Reply& reply) {
        auto records = std::make_shared<std::vector<StoredRecord>>(recordsArg(args, "events"));
        bool migrated = migratedArg(args);
        bool backupFirst = backupFirstArg(args) || migrated;
        submit(
            reply,
            [records, migrated, backupFirst](State& state) {
                if (backupFirst) state.backup();
                state.open().replaceAll(*records, migrated);
                if (migrated) state.backup();
                return state.changed();
            },
            true);
    });
    d.on("backup.list", [this](const Json&, const Reply& reply) {
        submit(reply, [](State& state) {
            Json list = Json::array();
            for (const BackupEntry& entry : state.backups.list())
                list.push_back({{"id", entry.id}, {"time", entry.time}, {"count", entry.count}});
            return Json{{"database", utf8Of(state.file)}, {"folder", utf8Of(state.backups.folder())}, {"backups", list}, {"failed", state.failure()}}
                .dump();
        });
    });
    d.on("backup.read", [this](const Json& args, const Reply& reply) {
        auto id = args.find("id");
        if (id == args.end() || !id->is_string()) throw std::invalid_argument("argument id must be a backup's id");
        submit(reply, [id = id->get<std::string>()](State& state) { return Json(state.backups.read(id)).dump(-1, ' ', false, Json::error_handler_t::replace); });
    });
    d.on("backup.create", [this](const Json&, const Reply& reply) {
        submit(reply, [](State& state) {
            std::optional<std::string> id = state.backup();
            return id ? Json(*id).dump() : std::string("null");
        });
    });
}

}  // namespace veloria
