// POSIX half of the file service: durable atomic replacement.
#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace veloria {

namespace {

// Reads errno, so call it before any cleanup that could change it.
std::runtime_error systemError(const std::string& what, const std::filesystem::path& path) {
    return std::runtime_error(what + " " + utf8Of(path) + ": " + std::strerror(errno));
}

}  // namespace

void writeFileAtomic(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path dir = path.parent_path();
    std::string name = path.filename().string();
    name.insert(name.begin(), '.');
    name += ".XXXXXX";
    // The temporary file shares the target's directory because rename cannot cross file systems.
    // mkstemp fills in the X's in place, so temp then holds the real name.
    std::string temp = (dir / name).string();
    int fd = mkstemp(temp.data());
    if (fd < 0) throw systemError("cannot create a temporary file beside", path);

    auto fail = [&](const char* what) {
        auto error = systemError(what, path);
        close(fd);
        unlink(temp.c_str());
        return error;
    };
    // mkstemp creates 0600; a new file gets the usual umask-based mode.
    mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once.
    umask(mask);
    struct stat previous {};
    // An existing target keeps its permission bits; a new one under umask 022 gets 0644.
    mode_t mode = stat(path.c_str(), &previous) == 0 ? (previous.st_mode & 07777) : (0666 & ~mask);
    if (fchmod(fd, mode) != 0) throw fail("cannot set the mode of");

    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = write(fd, data, left);
        // A call interrupted before writing anything is retried; a partial write just advances
        // data and left.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fail("cannot write");
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // The contents must reach the disk before the rename, or a crash could leave the new name on
    // incomplete data.
    if (fsync(fd) != 0) throw fail("cannot flush");
    if (close(fd) != 0) {
        // The descriptor must not be closed a second time, so this path does not use fail.
        auto error = systemError("cannot close", path);
        unlink(temp.c_str());
        throw error;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        auto error = systemError("cannot replace", path);
        unlink(temp.c_str());
        throw error;
    }
    // Make the rename itself durable.
    if (int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY); dirFd >= 0) {
        // The new file is already in place, so a failure here is not reported.
        fsync(dirFd);
        close(dirFd);
    }
}

}  // namespace veloria
