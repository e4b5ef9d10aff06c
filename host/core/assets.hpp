#pragma once

#include "core/embedded.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veloria {

struct Asset {
    std::string contentType;  // bare MIME type, e.g. "text/javascript"
    std::string body;         // decoded bytes
};

// MIME type of a path by its extension; "application/octet-stream" for anything unknown.
std::string_view contentTypeFor(std::string_view path);

// True for MIME types whose body is UTF-8 text (they get "; charset=utf-8" in headers).
bool isTextType(std::string_view contentType);

// Decodes a Brotli stream of known decoded size; throws std::runtime_error on corrupt data.
std::string decompressBrotli(std::span<const unsigned char> data, std::size_t decodedSize);

// The embedded front end, looked up by absolute path ("/index.html", "/assets/...").
class AssetTable {
public:
    AssetTable() = default;
    explicit AssetTable(std::span<const EmbeddedFile> files) : files_(files) {}

    // The decoded asset, or nothing for a path that is not in the table.
    // "/" stands for "/index.html"; a query or fragment is ignored.
    std::optional<Asset> find(std::string_view path) const;
    const EmbeddedFile* entry(std::string_view path) const;
    std::size_t size() const { return files_.size(); }
    std::span<const EmbeddedFile> files() const { return files_; }

private:
    std::span<const EmbeddedFile> files_;
};

}  // namespace veloria
