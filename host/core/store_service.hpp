#pragma once
// The page's commands for the event database and its backups: store.load,
// store.commit (with the sync bookkeeping), store.replaceAll, sync.load, backup.list, backup.read and backup.create,
// run one after another off the UI thread.

#include "core/dispatcher.hpp"
#include "core/services.hpp"

#include <cstdint>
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

// A backup follows a change once the list has been left alone this long.
inline constexpr unsigned kBackupDelayMs = 10'000;

class StoreService {
public:
    using Clock = std::function<std::int64_t()>;  // milliseconds since 1970 (UTC)

    // `file` is the database, opened by the first command off the UI thread;
    // backups go to the folder "backups" beside it.
    StoreService(std::filesystem::path file, TaskPort& tasks, Clock clock = {});
    ~StoreService();
    void registerCommands(Dispatcher& dispatcher);
    // Opens the database now, off the UI thread (upgrading or setting aside the file if need be):
    // started with the program, it is ready by the time the web view asks for the first days.
    void openEarly();

private:
    struct State;
    // Runs `work` on the open store; its text answers the page, a throw rejects.
    // `changed`: a successful run changed the list, so a backup is due later.
    void submit(const Reply& reply, std::function<std::string(State&)> work, bool changed = false);
    void backupLater();
    std::shared_ptr<State> state_;
    TaskPort& tasks_;
    SerialTasks queue_;
    std::shared_ptr<unsigned> pending_;  // counts changes; a timer backs up only if none came after it
};

}  // namespace veloria
