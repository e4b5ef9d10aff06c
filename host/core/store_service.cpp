#include "core/store_service.hpp"

#include "core/event_store.hpp"
#include "core/files.hpp"

#include <exception>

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
    std::unique_ptr<EventStore> store;

    EventStore& open() {
        if (!store) store = std::make_unique<EventStore>(file);  // a failed open is tried again by the next call
        return *store;
    }
};

StoreService::StoreService(std::filesystem::path file, TaskPort& tasks)
    : state_(std::make_shared<State>()), queue_(tasks) {
    state_->file = std::move(file);
}

StoreService::~StoreService() = default;

void StoreService::submit(const Reply& reply, std::function<std::string(EventStore&)> work) {
    struct Result {
        bool ok = false;
        std::string text;
    };
    auto result = std::make_shared<Result>();
    queue_.run(
        [state = state_, result, work = std::move(work)] {
            try {
                result->text = work(state->open());
                result->ok = true;
            } catch (const std::exception& error) {
                result->text = error.what();
            }
        },
        [reply, result] { result->ok ? reply.resolveText(result->text) : reply.reject(result->text); });
}

void StoreService::registerCommands(Dispatcher& d) {
    d.on("store.load", [this](const Json&, const Reply& reply) {
        submit(reply, [](EventStore& store) {
            EventStore::Loaded loaded = store.load();
            Json moved = store.movedAside() ? Json(utf8Of(store.movedAside()->filename())) : Json();
            return "{\"events\":" + loaded.json + ",\"unreadable\":" + std::to_string(loaded.unreadable) +
                   ",\"movedAside\":" + moved.dump() + ",\"migrated\":" + (store.migrated() ? "true" : "false") + "}";
        });
    });
    d.on("store.commit", [this](const Json& args, const Reply& reply) {
        auto change = std::make_shared<StoreChange>(changeArg(args));
        submit(reply, [change](EventStore& store) {
            store.commit(*change);
            return std::string("null");
        });
    });
    d.on("store.replaceAll", [this](const Json& args, const Reply& reply) {
        auto records = std::make_shared<std::vector<StoredRecord>>(recordsArg(args, "events"));
        bool migrated = migratedArg(args);
        submit(reply, [records, migrated](EventStore& store) {
            store.replaceAll(*records, migrated);
            return std::string("null");
        });
    });
}

}  // namespace veloria
