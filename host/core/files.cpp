/*
 * Reads whole files up to a size limit, converts between UTF-8 strings and native paths, and
 * encodes bytes as Base64, all without shared state.
 */
#include "core/files.hpp"

#include <fstream>
#include <stdexcept>

namespace veloria {

std::string readFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + utf8Of(path));
    std::error_code error;
    // A failed size query is not fatal: the check inside the loop still enforces the limit.
    std::uintmax_t size = std::filesystem::file_size(path, error);
    auto tooLarge = [&](std::uintmax_t n) { return std::runtime_error("too large: " + std::to_string(n) + " bytes"); };
    if (!error && size > maxBytes) throw tooLarge(size);
    std::string bytes;
    // A file that grows while it is read still stops at the limit.
    char chunk[1 << 16];
    // The last, short read sets the fail state yet still delivers bytes, so gcount decides: 70,000
    // bytes arrive as 65,536, then 4,464, then 0 ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > maxBytes) throw tooLarge(bytes.size());
    }
    if (in.bad()) throw std::runtime_error("cannot read " + utf8Of(path));
    return bytes;
}

std::filesystem::path pathFromUtf8(std::string_view text) {
    // char8_t text is taken as UTF-8 on every platform; plain char would be read in the native
    // encoding.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8Of(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string base64Encode(std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Without the casts, bytes from 0x80 up would sign-extend over their neighbours' bits
        // where char is signed.
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += digits[v >> 18];
        out += digits[v >> 12 & 63];
        out += digits[v >> 6 & 63];
        out += digits[v & 63];
    }
    // One leftover byte gives two digits and "==", two give three digits and "=": "M" (77) yields
    // 19 and 16, so "TQ==".
    if (std::size_t rest = bytes.size() - i) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += digits[v >> 18];
        out += digits[v >> 12 & 63];
        out += rest == 2 ? digits[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace veloria
