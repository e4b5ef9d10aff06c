#pragma once

#include <cstddef>
#include <span>

namespace veloria {

// One file of a table generated at build time by the embedder tool.
// `data` is a Brotli stream for asset tables and the raw bytes for raw tables.
struct EmbeddedFile {
    const char* path;
    const unsigned char* data;
    std::size_t size;
    std::size_t decodedSize;
};

// Tables generated from web/dist, host/scripts and icons/png; defined by generated sources.
std::span<const EmbeddedFile> embeddedAssets();
std::span<const EmbeddedFile> embeddedScripts();
std::span<const EmbeddedFile> embeddedIcons();

}  // namespace veloria
