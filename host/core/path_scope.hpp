#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace veloria {

// Files the user picked in a dialog during this run. Both the grant and every
// check work on canonical paths, so ".." or a symlink cannot lead outside it.
class PathScope {
public:
    // Grants one file; returns false for a path that cannot be made canonical.
    bool grant(std::string_view path);

    // The canonical path to use for the operation; throws ForbiddenPath for any
    // path that no dialog granted.
    std::filesystem::path check(std::string_view path) const;

    bool empty() const { return granted_.empty(); }

private:
    std::set<std::filesystem::path> granted_;
};

struct ForbiddenPath : std::runtime_error {
    explicit ForbiddenPath(std::string_view path) : std::runtime_error("forbidden path: " + std::string(path)) {}
};

// Absolute, with symlinks of the existing part resolved and "." / ".." folded.
// Empty for a relative or unusable path.
std::filesystem::path canonicalPath(std::string_view path);

}  // namespace veloria
