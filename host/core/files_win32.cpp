// Windows half of the file service: durable atomic replacement.
#include "core/files.hpp"

#include <windows.h>

#include <stdexcept>

namespace veloria {

namespace {

std::runtime_error systemError(const std::string& what, const std::filesystem::path& path) {
    return std::runtime_error(what + " " + utf8Of(path) + " (error " + std::to_string(GetLastError()) + ")");
}

}  // namespace

void writeFileAtomic(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temp = path;
    // Staying beside the target keeps the final move on one volume. The name is fixed, and
    // CREATE_ALWAYS overwrites a leftover from an interrupted run.
    temp += L".veloria-tmp";
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw systemError("cannot create a temporary file beside", path);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        // WriteFile counts in a DWORD, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // takes three calls.
        DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left), written = 0;
        ok = WriteFile(file, data, chunk, &written, nullptr) && written == chunk;
        data += written;
        left -= written;
    }
    ok = ok && FlushFileBuffers(file);
    // The handle was opened without sharing, so it must be closed before the file can be moved or
    // deleted.
    CloseHandle(file);
    if (!ok || !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Built before DeleteFileW, which could replace the last error code.
        auto error = systemError("cannot write", path);
        DeleteFileW(temp.c_str());
        throw error;
    }
}

}  // namespace veloria
