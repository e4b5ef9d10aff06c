/*
 * Keeps events and sync rows as JSON text in an SQLite database. Page arguments are checked and
 * turned into a StoreChange before the database is touched, and a change is then written in one
 * transaction, so it takes effect whole or not at all. Reading joins the stored texts back into a
 * JSON array and leaves out rows that do not parse as objects. Opening brings older files up to
 * the current schema step by step; a damaged file is moved aside and replaced by an empty one,
 * both at opening and while events are read. The connection is opened without SQLite's mutex, so
 * two threads must not use one store at the same time.
 */
#include "core/event_store.hpp"

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace veloria {

namespace fs = std::filesystem;

namespace {

// Raising this needs a further step in open that sets the same user_version; files with a higher
// number are refused there.
constexpr int kSchemaVersion = 3;

// The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
// 0xff is 5, SQLITE_BUSY. Codes not listed, such as an I/O error, are judged by the system's
// errno, so a write that failed with ENOSPC still counts as Full.
StoreFailure classify(int code, int systemErrno) {
    switch (code & 0xff) {
        case SQLITE_FULL: return StoreFailure::Full;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_CANTOPEN: return StoreFailure::ReadOnly;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return StoreFailure::Locked;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return StoreFailure::Corrupt;
        default: return failureOfErrno(systemErrno);
    }
}

// Keeps the SQLite code so that the constructor and eachRecord can tell damage, which they answer
// by recovering, from failures they pass on. A plain StoreError is not caught by those handlers.
struct SqliteError : StoreError {
    SqliteError(int code, const std::string& what, int systemErrno = 0)
        : StoreError(what, classify(code, systemErrno)), code(code) {}
    int code;
    bool damaged() const {
        int primary = code & 0xff;
        return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
    }
};

// With a connection, the code, message and errno are those of its latest failure, so this must be
// called before another SQLite call on that connection replaces them.
[[noreturn]] void fail(sqlite3* db, int code, const char* doing) {
    std::string message = std::string(doing) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    throw SqliteError(db ? sqlite3_extended_errcode(db) : code, message, db ? sqlite3_system_errno(db) : 0);
}

}  // namespace

const char* failureName(StoreFailure reason) {
    switch (reason) {
        case StoreFailure::Full: return "full";
        case StoreFailure::ReadOnly: return "readonly";
        case StoreFailure::Locked: return "locked";
        case StoreFailure::Corrupt: return "corrupt";
        case StoreFailure::Other: break;
    }
    return "failed";
}

// The failure's name leads the message, as in "full: ...", so the reason survives where only the
// text is passed on.
StoreError::StoreError(const std::string& what, StoreFailure reason)
    : std::runtime_error(std::string(failureName(reason)).append(": ").append(what)), reason(reason) {}

StoreFailure failureOfErrno(int error) {
    switch (error) {
        case ENOSPC:
        case EFBIG:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return StoreFailure::Full;
        case EROFS:
        case EACCES:
        case EPERM: return StoreFailure::ReadOnly;
        default: return StoreFailure::Other;
    }
}

namespace {

// A path as the path of a file: URI, every byte but unreserved ones and "/" percent-encoded.
std::string uriPath(const std::string& path) {
    // Without the encoding a "?" in a folder name would start the URI's query and a "#" its
    // fragment. "?" is byte 0x3F, so hex[3] and hex[15] give "%3F". The bytes are read as unsigned
    // because a negative char would be out of range for isalnum and for the table.
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

// One connection and its prepared statements. Every value reaches SQL
// through a bound parameter; no text is ever glued into a statement.
class EventStore::Db {
public:
    // Owns one compiled statement. Copying is deleted because two owners would finalize the same
    // handle twice.
    class Stmt {
    public:
        Stmt(sqlite3* db, const char* sql) : db_(db) {
            int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
            if (rc != SQLITE_OK) fail(db, rc, "preparing a statement");
        }
        ~Stmt() { sqlite3_finalize(stmt_); }
        Stmt(const Stmt&) = delete;
        Stmt& operator=(const Stmt&) = delete;

        Stmt& bind(int i, const std::string& text) {
            // Parameters count from 1, like ?1 in the SQL. SQLITE_TRANSIENT makes SQLite copy the
            // text at once, so the caller's string need not outlive the call.
            check(sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
            return *this;
        }
        Stmt& bind(int i, long long value) {
            check(sqlite3_bind_int64(stmt_, i, value));
            return *this;
        }
        Stmt& bind(int i, double value) {
            check(sqlite3_bind_double(stmt_, i, value));
            return *this;
        }
        // True while a row is available.
        bool step() {
            int rc = sqlite3_step(stmt_);
            if (rc == SQLITE_ROW) return true;
            // The statement resets itself at the end or on failure, and the connection still
            // describes the failed step when fail reads it. A caller that stops while a row is
            // available must call reset, or the statement's read stays open.
            sqlite3_reset(stmt_);
            if (rc != SQLITE_DONE) fail(db_, rc, "writing the event database");
            return false;
        }
        void run() {
            while (step()) {
            }
        }
        void reset() { sqlite3_reset(stmt_); }
        bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
        double real(int col) const { return sqlite3_column_double(stmt_, col); }
        long long integer(int col) const { return sqlite3_column_int64(stmt_, col); }
        std::string_view text(int col) const {
            // The view points into SQLite's memory and ends with the next step or reset, so
            // callers copy what they keep. The text is fetched before its length so that the byte
            // count belongs to the UTF-8 form. NULL gives an empty view.
            auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
            return p ? std::string_view(p, sqlite3_column_bytes(stmt_, col)) : std::string_view();
        }

    private:
        void check(int rc) {
            if (rc != SQLITE_OK) fail(db_, rc, "binding a value");
        }
        sqlite3* db_;
        sqlite3_stmt* stmt_ = nullptr;
    };

    // `readOnly`: opened as a file nothing will change (no log or shared-memory file is made),
    // for a database whose folder cannot be written.
    explicit Db(const fs::path& file, bool readOnly = false) {
        // SQLite takes UTF-8 names; on Windows a path's native form is UTF-16.
        const std::u8string path = file.u8string();
        std::string name(reinterpret_cast<const char*>(path.data()), path.size());
        if (readOnly) name = "file:" + uriPath(name) + "?immutable=1";
        int flags = readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        int rc = sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // SQLite can hand back a connection even when opening fails. It is closed here because
            // the destructor does not run after a constructor throws, and the message is read
            // first because closing ends its life.
            std::string message = std::string("opening the event database: ") + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
            int systemErrno = db_ ? sqlite3_system_errno(db_) : 0;
            sqlite3_close(db_);
            throw SqliteError(rc, message, systemErrno);
        }
        sqlite3_extended_result_codes(db_, 1);
        // A lock held by another connection is waited for up to 5000 ms before the call fails as
        // Locked.
        sqlite3_busy_timeout(db_, 5000);
    }
    ~Db() {
        // Statements must be finalized first: sqlite3_close refuses to close a connection that
        // still has some, and the map would otherwise be destroyed only after this body.
        statements_.clear();
        sqlite3_close(db_);
    }

    // Runs several statements separated by semicolons and stops at the first that fails, leaving a
    // transaction begun in the same text open.
    void exec(const char* sql) {
        char* error = nullptr;
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            std::string message = error ? error : sqlite3_errstr(rc);
            sqlite3_free(error);
            throw SqliteError(sqlite3_extended_errcode(db_), message, sqlite3_system_errno(db_));
        }
    }
    // The first column of the first row, or 0 when there is no row. The reset ends the read, as
    // the remaining rows are not fetched.
    long long integer(const char* sql) {
        Stmt& s = stmt(sql);
        long long value = s.step() ? s.integer(0) : 0;
        s.reset();
        return value;
    }
    // The cache is keyed by the pointer, not the text, so pass string literals: a reused buffer
    // would get back the statement prepared for its earlier contents. The Stmt is shared, so
    // asking for the same literal while stepping through its rows starts it over. Bound values
    // survive the reset; bind every parameter again.
    Stmt& stmt(const char* sql) {
        auto it = statements_.find(sql);
        if (it == statements_.end()) it = statements_.emplace(sql, std::make_unique<Stmt>(db_, sql)).first;
        it->second->reset();
        return *it->second;
    }
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    std::map<const char*, std::unique_ptr<Stmt>> statements_;
};

namespace {

// The size limit counts UTF-8 bytes, not characters.
std::string idOf(const Json& record) {
    if (!record.is_object()) throw std::invalid_argument("an event must be an object");
    auto id = record.find("id");
    if (id == record.end() || !id->is_string()) throw std::invalid_argument("an event needs a string id");
    const auto& text = id->get_ref<const std::string&>();
    if (text.empty() || text.size() > kMaxIdBytes) throw std::invalid_argument("an event id must be 1 to 256 bytes");
    return text;
}

// Returns a reference into args, which must outlive its use. A missing list is an error, so a
// caller with nothing to put or remove sends an empty array.
const Json& listArg(const Json& args, const char* name) {
    auto it = args.find(name);
    if (it == args.end() || !it->is_array()) throw std::invalid_argument(std::string("argument ") + name + " must be an array");
    if (it->size() > kMaxRecordsPerCall) throw std::invalid_argument(std::string("argument ") + name + " is too long");
    return *it;
}

// The optional "sync" member of a commit: {put: [rows with a string key], removed: [keys]}.
void syncArg(const Json& args, StoreChange& change) {
    // Without "sync", or with null, the change gets no sync rows. Once it is given, both of its
    // lists are required.
    auto it = args.find("sync");
    if (it == args.end() || it->is_null()) return;
    if (!it->is_object()) throw std::invalid_argument("argument sync must be an object");
    auto keyOf = [](const Json& key) {
        if (!key.is_string() || key.get_ref<const std::string&>().empty() || key.get_ref<const std::string&>().size() > kMaxSyncKeyBytes)
            throw std::invalid_argument("a sync row needs a key of 1 to 4096 bytes");
        return key.get<std::string>();
    };
    std::set<std::string> put;
    for (const auto& row : listArg(*it, "put")) {
        // The test for the key must come first: reading a missing member of a const object through
        // [] is undefined.
        if (!row.is_object() || !row.contains("key")) throw std::invalid_argument("a sync row must be an object with a key");
        // A StoredRecord is reused for the row: id holds the key, json the whole row with its key,
        // and the span plays no part.
        StoredRecord stored{keyOf(row["key"]), row.dump(), {}};
        if (stored.json.size() > kMaxSyncRowBytes) throw std::invalid_argument("a sync row is too large");
        if (!put.insert(stored.id).second) throw std::invalid_argument("sync row given twice");
        change.syncPut.push_back(std::move(stored));
    }
    for (const auto& key : listArg(*it, "removed")) {
        change.syncRemoved.push_back(keyOf(key));
        if (put.contains(change.syncRemoved.back())) throw std::invalid_argument("sync row both put and removed");
    }
}

}  // namespace

std::vector<StoredRecord> recordsArg(const Json& args, const char* name) {
    const Json& list = listArg(args, name);
    std::vector<StoredRecord> records;
    // More than a matter of speed: seen holds views into the ids inside records, and a
    // reallocation would move short strings and leave those views dangling.
    records.reserve(list.size());
    std::set<std::string_view> seen;
    for (const auto& item : list) {
        StoredRecord record{idOf(item), item.dump(), spanOf(item)};
        if (record.json.size() > kMaxRecordBytes) throw std::invalid_argument("event " + record.id + " is too large");
        records.push_back(std::move(record));
        // The view is taken from the element in the vector, because the local record has already
        // been moved from.
        if (!seen.insert(records.back().id).second) throw std::invalid_argument("event id given twice: " + records.back().id);
    }
    return records;
}

// Throws std::invalid_argument on the first bad argument, before a transaction exists. "after"
// runs parallel to "put": with put [x, y] and after [null, "a"], x goes to the front and y right
// behind a. Commit uses a place just for ids that are new to the table.
StoreChange changeArg(const Json& args) {
    StoreChange change;
    change.put = recordsArg(args, "put");
    change.places.resize(change.put.size());
    if (auto after = args.find("after"); after != args.end() && !after->is_null()) {
        if (!after->is_array() || after->size() != change.put.size())
            throw std::invalid_argument("argument after must give one place per event");
        for (std::size_t i = 0; i < after->size(); ++i) {
            const Json& place = (*after)[i];
            if (place.is_null()) {
                change.places[i].kind = Placement::Kind::First;
            } else if (place.is_string() && !place.get_ref<const std::string&>().empty() &&
                       place.get_ref<const std::string&>().size() <= kMaxIdBytes) {
                change.places[i] = {Placement::Kind::After, place.get<std::string>()};
            } else {
                throw std::invalid_argument("argument after must hold event ids or null");
            }
        }
    }
    change.migrated = migratedArg(args);
    // Views into change.put, which must not change while this set is in use.
    std::set<std::string_view> put;
    for (const auto& r : change.put) put.insert(r.id);
    for (const auto& id : listArg(args, "removed")) {
        if (!id.is_string() || id.get_ref<const std::string&>().empty() || id.get_ref<const std::string&>().size() > kMaxIdBytes)
            throw std::invalid_argument("argument removed must hold event ids");
        change.removed.push_back(id.get<std::string>());
        if (put.contains(change.removed.back())) throw std::invalid_argument("event both put and removed: " + change.removed.back());
    }
    syncArg(args, change);
    return change;
}

// Checks the shape, not the calendar: "2024-13-99" passes. What the store relies on is the fixed
// width with zero padding, which makes text order equal day order, so "2024-02-09" < "2024-02-10".
bool isDayKey(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// With date 2024-05-03 and endDate 2024-05-05 the span runs from the 3rd to the 5th. A missing,
// malformed or earlier endDate leaves a span of one day. A missing repeat is not "none", so it
// gives the default span.
DaySpan spanOf(std::optional<std::string_view> date, std::optional<std::string_view> endDate,
               std::optional<std::string_view> repeat, bool replacesOccurrence) {
    // Only a one-off with a date of its own has days of its own; anything else is read with every load.
    if (replacesOccurrence || repeat != "none" || !date || !isDayKey(*date)) return {};
    DaySpan span{std::string(*date), std::string(*date)};
    if (endDate && isDayKey(*endDate) && *endDate > *date) span.last = *endDate;
    return span;
}

// Must judge members as RecordReader does, including that "series" counts whatever its value;
// otherwise days written by a commit would differ from those worked out by addDays.
DaySpan spanOf(const Json& record) {
    auto text = [&](const char* name) -> std::optional<std::string_view> {
        auto it = record.find(name);
        if (it == record.end() || !it->is_string()) return std::nullopt;
        return it->get_ref<const std::string&>();
    };
    return spanOf(text("date"), text("endDate"), text("repeat"), record.contains("series"));
}

// Only the JSON value true counts; a missing member, a 1 or the text "true" gives false.
bool migratedArg(const Json& args) {
    auto it = args.find("migrated");
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Takes the first free number, so earlier damaged files are kept: events.db becomes
// events.corrupt-1.db, then events.corrupt-2.db. The connection to the file must be closed before
// this is called.
fs::path moveAside(const fs::path& file) {
    for (int n = 1;; ++n) {
        fs::path target = file;
        target.replace_filename(file.stem().string() + ".corrupt-" + std::to_string(n) + file.extension().string());
        if (fs::exists(target)) continue;
        fs::rename(file, target);
        // The log and shared-memory files belong to the old database and must not lie beside the
        // new one under its name. A failure to move them is ignored, whereas a failed rename of
        // the main file throws.
        for (const char* suffix : {"-wal", "-shm"}) {
            fs::path side = file.string() + suffix;
            std::error_code ec;
            if (fs::exists(side, ec)) fs::rename(side, target.string() + suffix, ec);
        }
        return target;
    }
}

namespace {

// Reads a stored body through once without building it: whether it is a JSON object with a string
// "id", and the members that tell its days. At start-up every row is checked, and building each
// one cost more than the rest of the load.
class RecordReader final : public nlohmann::json_sax<Json> {
public:
    // `days`: also keep the members that tell the days (a load only checks).
    explicit RecordReader(bool days) : days_(days) {}
    // Meaningful after sax_parse has returned true; a parse that stopped early can leave these
    // fields half set.
    bool ok() const { return depth_ == 0 && sawObject_ && idIsString_; }
    DaySpan span() const { return spanOf(date_, endDate_, repeat_, sawSeries_); }

    bool null() override { return value(nullptr); }
    bool boolean(bool) override { return value(nullptr); }
    bool number_integer(number_integer_t) override { return value(nullptr); }
    bool number_unsigned(number_unsigned_t) override { return value(nullptr); }
    bool number_float(number_float_t, const string_t&) override { return value(nullptr); }
    bool string(string_t& text) override { return value(&text); }
    bool binary(binary_t&) override { return value(nullptr); }
    bool start_object(std::size_t) override {
        if (depth_ == 0) {
            if (sawObject_) return false;
            sawObject_ = true;
        } else {
            // Uses up the pending key before the depth grows, so a member holding an object counts
            // as not being text.
            value(nullptr);
        }
        ++depth_;
        return true;
    }
    bool key(string_t& name) override {
        // Keys count at depth 1, the record's own level; an "id" inside a nested object is passed
        // over.
        next_ = depth_ != 1            ? Member::Other
                : name == "id"         ? Member::Id
                : !days_               ? Member::Other
                : name == "date"       ? Member::Date
                : name == "endDate"    ? Member::EndDate
                : name == "repeat"     ? Member::Repeat
                : name == "series"     ? Member::Series
                                       : Member::Other;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) return false;  // a list is not a record
        value(nullptr);
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Member { Other, Id, Date, EndDate, Repeat, Series };
    // A value at the record's own level after one of the keys above counts (the last one, as
    // JSON.parse takes it); one seen first elsewhere does not.
    bool value(const string_t* text) {
        if (depth_ == 0) return false;  // a bare value is not a record
        auto keep = [text](std::optional<std::string>& member) {
            member = text ? std::optional<std::string>(*text) : std::nullopt;
        };
        // Taking the key away as it is read ties it to one value. In "date": ["2024-01-01"] the
        // array itself clears the date, and the text inside then meets Other and is not mistaken
        // for it.
        switch (std::exchange(next_, Member::Other)) {
            case Member::Id: idIsString_ = text != nullptr; break;
            case Member::Date: keep(date_); break;
            case Member::EndDate: keep(endDate_); break;
            case Member::Repeat: keep(repeat_); break;
            case Member::Series: sawSeries_ = true; break;
            case Member::Other: break;
        }
        return true;
    }
    bool days_;
    int depth_ = 0;
    bool sawObject_ = false;
    Member next_ = Member::Other;
    bool idIsString_ = false;
    bool sawSeries_ = false;
    std::optional<std::string> date_, endDate_, repeat_;
};

struct RecordReading {
    bool record = false;
    DaySpan span;
};

// Used by the upgrade to work out days. A body that is not a record gives record = false with a
// default span.
RecordReading readRecord(std::string_view body) {
    RecordReader reader(true);
    if (!Json::sax_parse(body, &reader) || !reader.ok()) return {};
    return {true, reader.span()};
}

bool isRecordText(std::string_view body) {
    RecordReader reader(false);
    return Json::sax_parse(body, &reader) && reader.ok();
}

}  // namespace

// Damage leads to a new empty file. A read-only failure on an existing file leads to a second,
// read-only opening. Anything else, including a file from a newer version, reaches the caller.
EventStore::EventStore(fs::path file) : file_(std::move(file)) {
    try {
        open();
    } catch (const SqliteError& error) {
        if (error.damaged()) {
            recover();
        } else if (error.reason == StoreFailure::ReadOnly && fs::exists(file_)) {
            // A folder that cannot be written: the events can still be read and shown.
            db_ = std::make_unique<Db>(file_, true);
            long long version = db_->integer("PRAGMA user_version");
            // Version 0 means the tables were not created, so there is nothing to show and the
            // first error is passed on.
            if (version < 1) throw;
            readOnly_ = true;
            knowsDays_ = version >= 3;
        } else {
            throw;
        }
    }
}

EventStore::~EventStore() = default;

void EventStore::open() {
    // An error in making the folder is not reported here; opening the file then fails with its own
    // reason.
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    db_ = std::make_unique<Db>(file_);
    // Reading the schema is the first real read: a file that is not a database fails here.
    db_->exec("PRAGMA journal_mode=WAL");
    // The log is synced at each commit, so a change that was reported as written outlasts a power
    // cut.
    db_->exec("PRAGMA synchronous=FULL");
    db_->exec("PRAGMA foreign_keys=ON");
    long long version = db_->integer("PRAGMA user_version");
    // This is a plain StoreError, so the constructor neither moves the newer file aside nor opens
    // it read-only.
    if (version > kSchemaVersion) throw StoreError("the event database is from a newer version of the app");
    // SQLite falls back to reading a file it may not write (a read-only disk).
    readOnly_ = sqlite3_db_readonly(db_->handle(), "main") == 1;
    knowsDays_ = version >= 3;
    // A file that cannot be written cannot be upgraded, so versions 1 and 2 are used as they stand
    // and knowsDays_ stays false.
    if (readOnly_ && version >= 1) return;
    // The steps build on each other: a new file goes through 0, 1, 2 and 3, a version 2 file just
    // the last. Each sets user_version inside its own transaction, so an interruption leaves the
    // file at a whole version.
    if (version < 1) {
        db_->exec(
            "BEGIN IMMEDIATE;"
            "CREATE TABLE IF NOT EXISTS events (id TEXT PRIMARY KEY NOT NULL, pos REAL NOT NULL, body TEXT NOT NULL);"
            "CREATE INDEX IF NOT EXISTS events_pos ON events (pos);"
            "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
            "PRAGMA user_version=1;"
            "COMMIT;");
    }
    if (version < 2) {
        db_->exec(
            "BEGIN IMMEDIATE;"
            "CREATE TABLE IF NOT EXISTS sync (key TEXT PRIMARY KEY NOT NULL, body TEXT NOT NULL);"
            "PRAGMA user_version=2;"
            "COMMIT;");
    }
    if (version < 3) addDays();
}

// Each record's days in two columns of their own, so that the page's first load can ask for the
// days it shows first. Written for every record the file holds, in one transaction.
void EventStore::addDays() {
    transaction([&] {
        db_->exec(
            "ALTER TABLE events ADD COLUMN first TEXT NOT NULL DEFAULT '0000-00-00';"
            "ALTER TABLE events ADD COLUMN last TEXT NOT NULL DEFAULT '9999-99-99';");
        // Spans are collected first and written once the scan is over, so the table is not changed
        // while it is being read.
        std::vector<std::pair<long long, DaySpan>> known;
        auto& rows = db_->stmt("SELECT rowid, body FROM events");
        while (rows.step()) {
            RecordReading reading = readRecord(rows.text(1));
            // Rows left out here keep the column defaults, 0000-00-00 to 9999-99-99, which overlap
            // every range of days and so come with every load.
            if (reading.record && reading.span != DaySpan{}) known.emplace_back(rows.integer(0), std::move(reading.span));
        }
        for (const auto& [rowid, span] : known)
            db_->stmt("UPDATE events SET first = ?2, last = ?3 WHERE rowid = ?1")
                .bind(1, rowid)
                .bind(2, span.first)
                .bind(3, span.last)
                .run();
        // Built after the updates, so it is filled once. eachRecord names this index in its query,
        // which would fail to prepare if the index were renamed or dropped.
        db_->exec("CREATE INDEX events_days ON events (last, first); PRAGMA user_version=3;");
    });
    knowsDays_ = true;
}

void EventStore::recover() {
    // The connection must go first, so that the file is closed before it is renamed. References to
    // its statements end here too.
    db_.reset();
    movedAside_ = moveAside(file_);
    open();
}

template <class Fn>
void EventStore::transaction(Fn&& body) {
    // IMMEDIATE takes the write lock at once, so a busy database fails before the body has run.
    // Transactions do not nest: a body must not call something that opens its own.
    db_->exec("BEGIN IMMEDIATE");
    try {
        body();
        db_->exec("COMMIT");
    } catch (...) {
        // A failed COMMIT may already have rolled back; then this one fails harmlessly.
        try {
            db_->exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

// Hands over the bodies in list order and returns how many rows were skipped. If damage shows up
// midway, the file is replaced and the read starts again, so restart must undo what use has
// gathered. The view given to use ends with the call. Damage in the second read goes to the
// caller.
template <class Fn, class Restart>
std::size_t EventStore::eachRecord(Fn&& use, Restart&& restart, const DaySpan* days) {
    auto read = [&] {
        std::size_t unreadable = 0;
        // The day columns follow the body in each row: only their index is read for the choice.
        auto& rows = days && knowsDays_ ? db_->stmt("SELECT body FROM events INDEXED BY events_days WHERE last >= ?1 AND first <= ?2 ORDER BY pos, rowid")
                                        : db_->stmt("SELECT body FROM events ORDER BY pos, rowid");
        // Two spans overlap when each starts no later than the other ends. For a range of
        // 2024-05-01 to 2024-05-31, an event from 04-29 to 05-02 is read: it ends after the 1st
        // and begins before the 31st. The other query has no parameters, so binding must follow
        // the same condition.
        if (days && knowsDays_) rows.bind(1, days->first).bind(2, days->last);
        while (rows.step()) {
            std::string_view body = rows.text(0);
            // Bodies are copied unchanged into the array that load returns, so one broken text
            // would make the whole answer unreadable.
            if (isRecordText(body))
                use(body);
            else
                ++unreadable;
        }
        return unreadable;
    };
    try {
        return read();
    } catch (const SqliteError& error) {
        if (!error.damaged()) throw;
        recover();
        restart();
        return read();
    }
}

EventStore::Loaded EventStore::load() { return load(std::nullopt); }

EventStore::Loaded EventStore::load(const std::string& first, const std::string& last) { return load(DaySpan{first, last}); }

// Joins the stored texts without building them as JSON values. The count doubles as the comma
// test: it is 0 at the first body, so no comma goes before that one.
EventStore::Loaded EventStore::load(const std::optional<DaySpan>& days) {
    Loaded loaded;
    loaded.json.push_back('[');
    loaded.unreadable = eachRecord(
        [&](std::string_view body) {
            if (loaded.count++) loaded.json += ',';
            loaded.json += body;
        },
        [&] {
            loaded.json.resize(1);  // "["
            loaded.count = 0;
        },
        days ? &*days : nullptr);
    loaded.json += ']';
    return loaded;
}

std::vector<std::string> EventStore::records() {
    std::vector<std::string> out;
    eachRecord([&](std::string_view body) { out.emplace_back(body); }, [&] { out.clear(); });
    return out;
}

// A list position for a record new to the list. Positions are reals, so an
// insertion between two records needs no renumbering until the gap runs out.
double EventStore::placeOf(const Placement& place) {
    auto edge = [this](const char* sql, double step) {
        auto& s = db_->stmt(sql);
        // min and max over an empty table give NULL, so the first record gets position 1. With a
        // lowest position of 1, a record put in front gets 0 and the next one -1.
        double value = s.step() && !s.isNull(0) ? s.real(0) + step : 1;
        s.reset();
        return value;
    };
    if (place.kind == Placement::Kind::First) return edge("SELECT min(pos) FROM events", -1);
    if (place.kind == Placement::Kind::After) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto& found = db_->stmt("SELECT pos FROM events WHERE id = ?1");
            found.bind(1, place.after);
            if (!found.step()) break;  // an unknown neighbour: at the end
            double before = found.real(0);
            found.reset();
            auto& next = db_->stmt("SELECT min(pos) FROM events WHERE pos > ?1");
            next.bind(1, before);
            bool hasNext = next.step() && !next.isNull(0);
            // Behind the last record an end two further on is assumed, so a neighbour at 5 gives
            // 6. Between 1 and 2 the middle is 1.5.
            double after = hasNext ? next.real(0) : before + 2;
            next.reset();
            double middle = before + (after - before) / 2;
            // Once two reals have no value between them, the middle equals one of the ends. The
            // list is then renumbered 1, 2, 3 in the order eachRecord reads it, and the second
            // attempt finds a gap of 1.
            if (middle > before && middle < after) return middle;
            db_->exec(
                "UPDATE events SET pos = o.n FROM (SELECT rowid AS r, row_number() OVER (ORDER BY pos, rowid) AS n FROM events) "
                "AS o WHERE events.rowid = o.r");
        }
    }
    return edge("SELECT max(pos) FROM events", 1);
}

// Counts rows, including those a load skips as unreadable.
std::size_t EventStore::count() { return static_cast<std::size_t>(db_->integer("SELECT count(*) FROM events")); }

// The row's presence is what counts, not its value.
bool EventStore::migrated() {
    auto& s = db_->stmt("SELECT value FROM meta WHERE key = 'migrated'");
    bool found = s.step();
    s.reset();
    return found;
}

// A plain INSERT: an id already in the table breaks the primary key, and the surrounding
// transaction is rolled back.
void EventStore::insert(const StoredRecord& record, double pos) {
    db_->stmt("INSERT INTO events (id, pos, body, first, last) VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, record.id)
        .bind(2, pos)
        .bind(3, record.json)
        .bind(4, record.span.first)
        .bind(5, record.span.last)
        .run();
}

void EventStore::markMigrated() { db_->exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('migrated', '1')"); }

void EventStore::commit(const StoreChange& change) {
    transaction([&] {
        if (change.migrated) markMigrated();
        // Removals come first, so a new record whose place names a removed id finds no neighbour
        // and goes to the end. Removing an unknown id does nothing.
        for (const auto& id : change.removed) db_->stmt("DELETE FROM events WHERE id = ?1").bind(1, id).run();
        // The order of put matters: a new record may be placed behind one inserted earlier in the
        // same change, but not behind one that comes later.
        for (std::size_t i = 0; i < change.put.size(); ++i) {
            const StoredRecord& record = change.put[i];
            auto& update = db_->stmt("UPDATE events SET body = ?2, first = ?3, last = ?4 WHERE id = ?1");
            update.bind(1, record.id).bind(2, record.json).bind(3, record.span.first).bind(4, record.span.last).run();
            // Must be read right after the update, before another statement changes the count. A
            // row that was found keeps its position, whatever place the change gives.
            if (sqlite3_changes(db_->handle()) > 0) continue;
            insert(record, placeOf(i < change.places.size() ? change.places[i] : Placement{}));
        }
        // In the same transaction as the events, so the two cannot drift apart when a write fails.
        for (const auto& key : change.syncRemoved) db_->stmt("DELETE FROM sync WHERE key = ?1").bind(1, key).run();
        for (const auto& row : change.syncPut)
            db_->stmt("INSERT OR REPLACE INTO sync (key, body) VALUES (?1, ?2)").bind(1, row.id).bind(2, row.json).run();
    });
}

std::string EventStore::syncRows() {
    std::string out = "[";
    // A database opened read-only from before the table existed has no rows.
    if (db_->integer("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'sync'") == 0) return "[]";
    auto& rows = db_->stmt("SELECT body FROM sync ORDER BY key");
    bool first = true;
    while (rows.step()) {
        std::string_view body = rows.text(0);
        // accept is asked first because parse throws on bad text. Such rows are dropped without
        // being counted, and the array stays valid JSON.
        if (!Json::accept(body) || !Json::parse(body).is_object()) continue;
        if (!first) out += ',';
        first = false;
        out += body;
    }
    return out + "]";
}

// The old list stays if an insert fails, for example on an id given twice. Sync rows are not
// touched.
void EventStore::replaceAll(const std::vector<StoredRecord>& records, bool migrated) {
    transaction([&] {
        if (migrated) markMigrated();
        db_->exec("DELETE FROM events");
        // Whole-number positions from 1 leave room between neighbours for later insertions.
        double pos = 0;
        for (const auto& record : records) insert(record, ++pos);
    });
}

}  // namespace veloria
