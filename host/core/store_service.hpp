#pragma once
// The page's commands for the event database: store.load, store.commit and
// store.replaceAll, run one after another off the UI thread.

#include "core/dispatcher.hpp"
#include "core/services.hpp"

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

namespace veloria {

// Runs jobs off the UI thread strictly one after another, in the order given;
// each job's `done` runs back on the UI thread before the next job starts.
class SerialTasks {
public:
    explicit SerialTasks(TaskPort& port) : port_(port) {}
    void run(std::function<void()> work, std::function<void()> done);

private:
    struct Job {
        std::function<void()> work, done;
    };
    void next();
    TaskPort& port_;
    std::deque<Job> queue_;
    bool busy_ = false;
};

class EventStore;

class StoreService {
public:
    // `file` is the database; it is opened by the first command, off the UI thread.
    StoreService(std::filesystem::path file, TaskPort& tasks);
    ~StoreService();
    void registerCommands(Dispatcher& dispatcher);

private:
    struct State;
    // Runs `work` on the open store; its text answers the page, a throw rejects.
    void submit(const Reply& reply, std::function<std::string(EventStore&)> work);
    std::shared_ptr<State> state_;
    SerialTasks queue_;
};

}  // namespace veloria
