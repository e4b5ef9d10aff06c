#pragma once
// Automatic backups of the event list: files in the export format, in a folder
// the host owns, named by the host. The page names a backup only by the id the
// host gave out in a listing (its file name), never by a path.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veloria {

inline constexpr std::size_t kKeepNewestBackups = 10;
inline constexpr int kKeepDailyBackups = 14;  // days, today included

struct BackupEntry {
    std::string id;         // the file name
    std::int64_t time = 0;  // milliseconds since 1970 (UTC)
    std::size_t count = 0;  // events in it
};

// The name the host gives a backup taken at `time` holding `count` events:
// "backup-20261214T043500123Z-42.json" (UTC, to the millisecond).
std::string backupName(std::int64_t time, std::size_t count);
// The entry a file name stands for, or nothing when the host would never give that name.
std::optional<BackupEntry> parseBackupName(std::string_view name);

// Which backups rotation removes, given every backup newest first: all but
// the 10 newest and the newest of each of the last 14 days (UTC days).
std::vector<std::string> backupsToRemove(const std::vector<BackupEntry>& newestFirst, std::int64_t now);

// The export file's text for stored records (one JSON text each):
// {"app": "veloria-calendar", "version": 1, "events": [...]}, two-space indented.
std::string exportFileText(const std::vector<std::string>& records);

class BackupFolder {
public:
    explicit BackupFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Backups in the folder, newest first; files with other names are not listed.
    std::vector<BackupEntry> list() const;

    // Writes the records (one JSON text each) as a new backup and rotates;
    // returns its id. Nothing is written for an empty list, nor when the
    // newest backup already holds the same content. Throws StoreError.
    std::optional<std::string> write(const std::vector<std::string>& records, std::int64_t now);

    // The text of the backup with that id; throws std::invalid_argument for
    // an id that is not a backup in this folder.
    std::string read(std::string_view id) const;

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path pathOf(std::string_view id) const;
    std::filesystem::path folder_;
};

}  // namespace veloria
