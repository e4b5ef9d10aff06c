/*
 * Keeps a set of granted files and looks requests up in it; both sides pass through canonicalPath,
 * whose empty result means refusal.
 */
#include "core/path_scope.hpp"

#include "core/files.hpp"

#include <system_error>

namespace veloria {

namespace fs = std::filesystem;

fs::path canonicalPath(std::string_view text) {
    // System calls stop at a NUL, so a path containing one could name a different file from the
    // one checked.
    if (text.empty() || text.find('\0') != std::string_view::npos) return {};
    fs::path path = pathFromUtf8(text);
    if (!path.is_absolute()) return {};
    std::error_code error;
    // Accepts a file that does not exist yet, so a new save target can be granted.
    fs::path canonical = fs::weakly_canonical(path, error);
    if (error) return {};
    return canonical.lexically_normal();
}

bool PathScope::grant(std::string_view path) {
    fs::path canonical = canonicalPath(path);
    if (canonical.empty()) return false;
    granted_.insert(std::move(canonical));
    return true;
}

fs::path PathScope::check(std::string_view path) const {
    fs::path canonical = canonicalPath(path);
    if (canonical.empty() || !granted_.contains(canonical)) throw ForbiddenPath(path);
    return canonical;
}

}  // namespace veloria
