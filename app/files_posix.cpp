// The program's files on POSIX systems (Linux, macOS, the BSDs).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "app/files.h"

namespace {

FileIdentity identity_of(const struct stat& info) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

#ifndef O_CLOEXEC  // not in every older system's headers; only spares a child the descriptor
#define O_CLOEXEC 0
#endif

}  // namespace

OpenStatus open_input(const char* path, std::FILE*& file, FileIdentity& identity) {
    // O_NONBLOCK keeps a pipe with no writer from hanging the open; the
    // descriptor is made blocking again once it is known to be a file.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return OpenStatus::failed;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return OpenStatus::failed;
    }
    file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        return OpenStatus::failed;
    }
    identity = identity_of(info);
    return OpenStatus::ok;
}

OpenStatus open_output(const char* path, const FileIdentity& input, std::FILE*& file) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    struct stat info;
    if (fd < 0) {
        // The input itself may be what cannot be opened for writing (a
        // read-only file): say so, rather than a bare open error.
        return stat(path, &info) == 0 && same_file(identity_of(info), input) ? OpenStatus::is_input
                                                                             : OpenStatus::failed;
    }
    // What was opened decides, not the name: another spelling, a hard link
    // or a symbolic link all lead here, and nothing has been cut yet.
    if (fstat(fd, &info) != 0) {
        close(fd);
        return OpenStatus::failed;
    }
    if (same_file(identity_of(info), input)) {
        close(fd);
        return OpenStatus::is_input;
    }
    // A lock that cannot be had (a device, a pipe, a file system without
    // locks) is done without; one held by another program is waited for.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        return OpenStatus::failed;
    }
    buffer_output(file);
    return OpenStatus::ok;
}

bool cut_to_empty(std::FILE* file) {
    const int fd = fileno(file);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return true;
    }
    return ftruncate(fd, 0) == 0;
}

void prepare_process(int&, char**&) {
    // A file-size limit then fails the write with EFBIG, reported as any
    // failed write is. SIGPIPE keeps its usual meaning for a filter.
    std::signal(SIGXFSZ, SIG_IGN);
}
