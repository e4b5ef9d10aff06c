/*
 * Keeps dated copies of the event list in one folder and thins them out as new ones arrive. The
 * file name carries all the metadata: backupName writes the time and count into it and
 * parseBackupName reads them back, so listing never opens a file. A write turns the records into
 * text, compares it with the newest backup, saves it under a fresh name, then lists the folder
 * again and deletes what backupsToRemove picks. Reading goes through pathOf, which accepts only
 * names that parse.
 */
#include "core/backups.hpp"

#include "core/dispatcher.hpp"
#include "core/event_store.hpp"
#include "core/files.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <system_error>

namespace veloria {

namespace fs = std::filesystem;
namespace chrono = std::chrono;

namespace {

constexpr std::string_view kPrefix = "backup-";
constexpr std::string_view kSuffix = ".json";
constexpr std::int64_t kDayMs = 86'400'000;

// Rounds down for times before 1970 as well, where plain division would round towards zero: -1
// gives (-1 - 86399999) / 86400000 = -1, not day 0.
std::int64_t dayOf(std::int64_t time) { return time >= 0 ? time / kDayMs : (time - kDayMs + 1) / kDayMs; }

bool digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only and at most nine of them, which always fit an int; parseBackupName checks
// both before it relies on the result.
int number(std::string_view text) {
    int value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

}  // namespace

std::string backupName(std::int64_t time, std::size_t count) {
    chrono::sys_time<chrono::milliseconds> at{chrono::milliseconds(time)};
    // Flooring keeps the time of day from being negative for times before 1970. Time 0 with 3
    // events gives "backup-19700101T000000000Z-3.json".
    auto day = chrono::floor<chrono::days>(at);
    chrono::year_month_day date{day};
    chrono::hh_mm_ss clock{at - day};
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02u%02uT%02d%02d%02d%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()),
                  static_cast<int>(clock.subseconds().count()));
    return std::string(kPrefix) + stamp + "-" + std::to_string(count) + std::string(kSuffix);
}

std::optional<BackupEntry> parseBackupName(std::string_view name) {
    // backup-YYYYMMDDTHHMMSSmmmZ-<count>.json
    constexpr std::size_t stampLength = 19;
    if (name.size() > 64 || !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
    std::string_view rest = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    // The length test comes first because the fixed positions are indexed directly. It asks for
    // the 19 characters of the stamp, the dash and at least one digit of the count.
    if (rest.size() < stampLength + 2 || rest[8] != 'T' || rest[18] != 'Z' || rest[19] != '-') return std::nullopt;
    std::string_view countText = rest.substr(stampLength + 1);
    if (!digits(rest.substr(0, 8)) || !digits(rest.substr(9, 9)) || !digits(countText) || countText.size() > 9) return std::nullopt;
    chrono::year_month_day date{chrono::year(number(rest.substr(0, 4))), chrono::month(number(rest.substr(4, 2))),
                                chrono::day(number(rest.substr(6, 2)))};
    int hours = number(rest.substr(9, 2)), minutes = number(rest.substr(11, 2)), seconds = number(rest.substr(13, 2));
    // Digits alone do not make a date: 20260231 passes the earlier checks and is refused here.
    if (!date.ok() || hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
    auto at = chrono::sys_days(date) + chrono::hours(hours) + chrono::minutes(minutes) + chrono::seconds(seconds) +
              chrono::milliseconds(number(rest.substr(15, 3)));
    BackupEntry entry{std::string(name), at.time_since_epoch().count(), static_cast<std::size_t>(number(countText))};
    // Only the one spelling the host writes (no leading zeros in the count).
    if (backupName(entry.time, entry.count) != name) return std::nullopt;
    return entry;
}

// With twelve backups from today and one from yesterday, the first ten stay and mark today as
// covered, the eleventh and twelfth find today already marked and go, and yesterday's stays as the
// first of its day.
std::vector<std::string> backupsToRemove(const std::vector<BackupEntry>& newestFirst, std::int64_t now) {
    std::set<std::int64_t> daysKept;
    std::vector<std::string> removed;
    const std::int64_t today = dayOf(now);
    for (std::size_t i = 0; i < newestFirst.size(); ++i) {
        const BackupEntry& entry = newestFirst[i];
        const std::int64_t day = dayOf(entry.time);
        // The insert is last in the chain, so a day is marked only when it lies in the window,
        // from today back to 13 days earlier. A backup dated after today never counts as a daily
        // one and stays only while it is among the newest.
        bool daily = day <= today && today - day < kKeepDailyBackups && daysKept.insert(day).second;
        if (i < kKeepNewestBackups) daysKept.insert(day);
        else if (!daily) removed.push_back(entry.id);
    }
    return removed;
}

std::string exportFileText(const std::vector<std::string>& records) {
    // JSON.stringify(..., 2) of the page's export: the records' members in their stored order.
    std::string text = "{\n  \"app\": \"veloria-calendar\",\n  \"version\": 1,\n  \"events\": [";
    bool first = true;
    for (const std::string& body : records) {
        std::string record = Json::parse(body).dump(2);
        text += first ? "\n    " : ",\n    ";
        first = false;
        for (char c : record) {
            text += c;
            // Shifts the record to its depth inside the events array. Line breaks within strings
            // are escaped by dump, so the raw ones met here are layout only and no event text
            // changes.
            if (c == '\n') text += "    ";
        }
    }
    text += first ? "]\n}" : "\n  ]\n}";
    return text;
}

std::vector<BackupEntry> BackupFolder::list() const {
    std::vector<BackupEntry> entries;
    std::error_code ec;
    // A folder that does not exist yet sets the error code and gives an empty list instead of an
    // exception.
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        if (auto entry = parseBackupName(it->path().filename().string())) entries.push_back(std::move(*entry));
    }
    std::sort(entries.begin(), entries.end(), [](const BackupEntry& a, const BackupEntry& b) {
        // Two backups can share a time and differ in count; comparing the ids then keeps the order
        // fixed.
        return a.time != b.time ? a.time > b.time : a.id > b.id;
    });
    return entries;
}

fs::path BackupFolder::pathOf(std::string_view id) const {
    // A name that parses holds only the prefix, digits, fixed marks and the suffix, so it has no
    // separator and cannot lead out of the folder.
    if (!parseBackupName(id)) throw std::invalid_argument("no such backup");
    fs::path path = folder_ / std::string(id);
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link is refused here just as list skips it.
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) throw std::invalid_argument("no such backup");
    return path;
}

std::string BackupFolder::read(std::string_view id) const { return readFile(pathOf(id)); }

std::optional<std::string> BackupFolder::write(const std::vector<std::string>& records, std::int64_t now) {
    // An empty list is never written, so a run of them cannot rotate good backups away.
    if (records.empty()) return std::nullopt;
    std::string text = exportFileText(records);
    std::vector<BackupEntry> existing = list();
    std::int64_t time = now;
    if (!existing.empty()) {
        fs::path newest = folder_ / existing.front().id;
        std::error_code ec;
        // Comparing sizes first avoids reading the newest file when it must differ anyway.
        if (fs::file_size(newest, ec) == text.size() && !ec && readFile(newest) == text) return std::nullopt;
        // If the clock was set back, the new backup still gets a time later than the newest one.
        // Otherwise it would sort below older files, and the next write would compare against the
        // wrong one.
        time = std::max(time, existing.front().time + 1);
    }
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) throw StoreError("cannot create the backup folder: " + ec.message(), failureOfErrno(ec.value()));
    std::string id = backupName(time, records.size());
    while (fs::exists(folder_ / id)) id = backupName(++time, records.size());
    try {
        writeFileAtomic(folder_ / id, text);
    } catch (const std::runtime_error& error) {
        throw StoreError(error.what(), failureOfErrno(errno));
    }
    // The folder is listed again so that the backup just written counts among the newest. A failed
    // removal is ignored, since the new backup is already stored.
    for (const std::string& old : backupsToRemove(list(), now)) fs::remove(folder_ / old, ec);
    return id;
}

}  // namespace veloria
