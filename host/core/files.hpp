#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace veloria {

// Reads a whole file; throws std::runtime_error with the system's reason. A file
// longer than `maxBytes` is not read: the error then starts "too large: ".
std::string readFile(const std::filesystem::path& path, std::uintmax_t maxBytes = UINTMAX_MAX);

// Replaces `path` with exactly `bytes`, or leaves the previous file as it was:
// the bytes go to a temporary file beside it, are flushed to disk, and the
// temporary file is renamed over the target. Throws std::runtime_error.
void writeFileAtomic(const std::filesystem::path& path, std::string_view bytes);

std::string base64Encode(std::string_view bytes);

// Paths cross the bridge as UTF-8 whatever the platform's own encoding.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string utf8Of(const std::filesystem::path& path);

}  // namespace veloria
