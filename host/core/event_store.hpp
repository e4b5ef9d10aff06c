#pragma once
// The event database: one SQLite file owned by the host. The page keeps the
// calendar logic; this keeps its records, in list order, durably.

#include "core/dispatcher.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace veloria {

// What one record may be: a JSON object with a string id, of bounded size.
inline constexpr std::size_t kMaxRecordBytes = 1u << 20;
inline constexpr std::size_t kMaxIdBytes = 256;
inline constexpr std::size_t kMaxRecordsPerCall = 1'000'000;
// A sync row holds a server item's iCalendar text as well: larger than a record.
inline constexpr std::size_t kMaxSyncRowBytes = 8u << 20;
inline constexpr std::size_t kMaxSyncKeyBytes = 4096;

// Why a write failed, in the classes the page words for the user. The class
// leads the error text that crosses the bridge: "full: ...".
enum class StoreFailure { Full, ReadOnly, Locked, Corrupt, Other };
const char* failureName(StoreFailure reason);
// The class of a system error number (ENOSPC is Full, EROFS ReadOnly, ...).
StoreFailure failureOfErrno(int error);

struct StoreError : std::runtime_error {
    explicit StoreError(const std::string& what, StoreFailure reason = StoreFailure::Other);
    StoreFailure reason;
};

// The days on which the page may draw a record, as "YYYY-MM-DD" keys (they sort as text). A
// record whose days cannot be told from its own members (a repeating series, a replaced
// occurrence, no usable date) gets every day, so a load of some days never leaves out a record
// the page would draw on them.
struct DaySpan {
    std::string first = "0000-00-00";
    std::string last = "9999-99-99";
    bool operator==(const DaySpan&) const = default;
};
// From a record's "date", "endDate", "repeat" and "series" members (absent: nullopt).
DaySpan spanOf(std::optional<std::string_view> date, std::optional<std::string_view> endDate,
               std::optional<std::string_view> repeat, bool replacesOccurrence);
DaySpan spanOf(const Json& record);
// Whether `text` is a day key "YYYY-MM-DD" (digits in that shape).
bool isDayKey(std::string_view text);

// One record as it is stored: its id, its compact JSON text and the days it is drawn on.
struct StoredRecord {
    std::string id;
    std::string json;
    DaySpan span;
};

// Where a record that is new to the list goes: at the end, first, or right
// after the record with id `after`. Records already stored keep their place.
struct Placement {
    enum class Kind { End, First, After } kind = Kind::End;
    std::string after;
};

// One transaction: records inserted or replaced by id, and ids removed.
struct StoreChange {
    std::vector<StoredRecord> put;
    std::vector<Placement> places;  // one per put record
    std::vector<std::string> removed;
    bool migrated = false;  // also record that the page's old list has been taken over
    // The page's sync bookkeeping (what each server item was when last seen), written in the
    // same transaction as the records it describes. Rows are JSON objects keyed by "key".
    std::vector<StoredRecord> syncPut;
    std::vector<std::string> syncRemoved;
};

// Checked readings of page arguments; throw std::invalid_argument.
std::vector<StoredRecord> recordsArg(const Json& args, const char* name);
StoreChange changeArg(const Json& args);
bool migratedArg(const Json& args);

// The events table of one database file, opened in WAL mode with full sync, so
// a commit has reached the disk when it returns. Not thread-safe: use it from
// one thread at a time.
class EventStore {
public:
    // Opens or creates the file. A file that is not a readable database is
    // renamed aside (never deleted) and a new one is started; movedAside()
    // then names the renamed file. Throws StoreError when the folder or file
    // cannot be used.
    explicit EventStore(std::filesystem::path file);
    ~EventStore();
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;

    struct Loaded {
        std::string json;            // JSON array of every readable record, in list order
        std::size_t count = 0;       // records in it
        std::size_t unreadable = 0;  // rows kept but not returned (not a JSON object with an id)
    };
    Loaded load();
    // The readable records drawn on any day from `first` to `last` (day keys), in list order; the
    // unreadable count is of those rows only.
    Loaded load(const std::string& first, const std::string& last);
    // Whether the file knows each record's days, so load(first, last) reads only those: false for
    // an older file opened for reading only, which load(first, last) then reads whole.
    bool knowsDays() const { return knowsDays_; }
    // Every sync bookkeeping row as a JSON array (rows that are not JSON objects are left out).
    std::string syncRows();
    // The same readable records, one JSON text each, in list order.
    std::vector<std::string> records();
    std::size_t count();

    // All or nothing; throws StoreError and leaves the file as it was on failure.
    void commit(const StoreChange& change);
    void replaceAll(const std::vector<StoredRecord>& records, bool migrated = false);
    // Whether the page's list from before the database has been taken over.
    bool migrated();

    const std::optional<std::filesystem::path>& movedAside() const { return movedAside_; }
    // Opened for reading only, since its folder cannot be written: every write fails.
    bool readOnly() const { return readOnly_; }
    const std::filesystem::path& file() const { return file_; }

private:
    class Db;
    // Calls `use` with the text of every readable record in list order; returns the unreadable
    // count. A damaged file found on the way is set aside, `restart` called, and the new one read.
    template <class Fn, class Restart>
    std::size_t eachRecord(Fn&& use, Restart&& restart, const DaySpan* days = nullptr);
    void open();
    void recover();
    template <class Fn>
    void transaction(Fn&& body);
    double placeOf(const Placement& place);
    void markMigrated();
    void addDays();
    void insert(const StoredRecord& record, double pos);
    Loaded load(const std::optional<DaySpan>& days);

    std::filesystem::path file_;
    std::unique_ptr<Db> db_;
    std::optional<std::filesystem::path> movedAside_;
    bool readOnly_ = false;
    bool knowsDays_ = false;
};

// Renames a damaged database file (with its -wal and -shm files) to the first
// free "<stem>.corrupt-<n><ext>" beside it; returns the new name.
std::filesystem::path moveAside(const std::filesystem::path& file);

}  // namespace veloria
