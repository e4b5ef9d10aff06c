/*
 * Serves the compressed files built into the program, looked up by path. A lookup runs from find
 * to entry, which normalises the path and scans the table, then to contentTypeFor for the MIME
 * type and decompressBrotli for the body. The body is decoded again on each call and nothing is
 * cached, so a lookup changes no state.
 */
#include "core/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace veloria {

std::string_view contentTypeFor(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain"},
        {".map", "application/json"},
        {".wasm", "application/wasm"},
    }};
    // Only the last path segment is searched for a dot, so "/v1.2/readme" has no extension and
    // gets the default type, while "/app.JS" is lowered to ".js" and matches.
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string ext;
        for (char c : name.substr(dot)) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const auto& [suffix, type] : types)
            if (ext == suffix) return type;
    }
    return "application/octet-stream";
}

bool isTextType(std::string_view contentType) {
    return contentType.starts_with("text/") || contentType == "application/json" ||
           contentType == "image/svg+xml";
}

std::string decompressBrotli(std::span<const unsigned char> data, std::size_t decodedSize) {
    std::string out(decodedSize, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes produced, so a stream
    // that decodes to fewer bytes than declared is rejected too.
    size_t written = decodedSize;
    auto* target = reinterpret_cast<uint8_t*>(out.data());
    if (BrotliDecoderDecompress(data.size(), data.data(), &written, target) != BROTLI_DECODER_RESULT_SUCCESS ||
        written != decodedSize)
        throw std::runtime_error("corrupt embedded asset");
    return out;
}

const EmbeddedFile* AssetTable::entry(std::string_view path) const {
    // Cutting comes before the empty test, so "?x=1" also ends up at the index page.
    if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
    if (path.empty() || path == "/") path = "/index.html";
    for (const auto& file : files_)
        if (path == file.path) return &file;
    return nullptr;
}

std::optional<Asset> AssetTable::find(std::string_view path) const {
    const EmbeddedFile* file = entry(path);
    if (!file) return std::nullopt;
    // The type comes from the entry's own path, because the requested one may be just "/".
    return Asset{std::string(contentTypeFor(file->path)),
                 decompressBrotli({file->data, file->size}, file->decodedSize)};
}

}  // namespace veloria
