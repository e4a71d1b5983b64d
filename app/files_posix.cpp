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

bool identify(int fd, FileIdentity& identity) {
    struct stat info;
    if (fstat(fd, &info) != 0) {
        return false;
    }
    identity = identity_of(info);
    return true;
}

#ifndef O_CLOEXEC  // not in every older system's headers; only spares a child the descriptor
#define O_CLOEXEC 0
#endif

// Programs lock files with flock or with fcntl's record locks (lockf and
// most languages' locking). On Linux the two kinds are independent, so both
// are taken, flock first in every conversion so that two never hold one
// each; on the BSDs and macOS they are one kind, which flock alone takes,
// and a record lock would wait on this process's own flock.
#ifdef __linux__
constexpr bool kRecordLocksApart = true;
#else
constexpr bool kRecordLocksApart = false;
#endif

// A lock that cannot be had (a device, a pipe, a file system without
// locks) is done without; one held by another program is waited for.
void lock_output(int fd) {
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (kRecordLocksApart) {
        struct flock whole_file = {};
        whole_file.l_type = F_WRLCK;
        whole_file.l_whence = SEEK_SET;  // from 0, length 0: to any end
        while (fcntl(fd, F_SETLKW, &whole_file) != 0 && errno == EINTR) {
        }
    }
}

}  // namespace

bool open_input(const char* path, std::FILE*& file) {
    // O_NONBLOCK keeps a pipe with no writer from hanging the open; the
    // descriptor is made blocking again once it is known to be a file.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return false;
    }
    file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        return false;
    }
    return true;
}

OpenStatus open_output(const char* path, std::FILE* input, std::FILE*& file, bool* created) {
    // The name is asked before the file is opened, and what was opened
    // after: another spelling, a hard link or a symbolic link all lead to
    // the input, and nothing has been cut yet. Both are needed on an overlay
    // file system, where opening a file for writing copies it up to a new
    // identity: a hard link of the input then no longer shares the input's,
    // and the input's own name gives its descriptor the new one too.
    FileIdentity input_before;
    struct stat info;
    if (!identify(fileno(input), input_before)) {
        return OpenStatus::failed;
    }
    if (stat(path, &info) == 0 && same_file(identity_of(info), input_before)) {
        return OpenStatus::is_input;
    }
    // Made here only when it did not exist: O_EXCL tells the two apart.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const bool made = fd >= 0;
    if (!made) {
        fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        return OpenStatus::failed;
    }
    FileIdentity output, input_after;
    if (!identify(fd, output) || !identify(fileno(input), input_after)) {
        close(fd);
        return OpenStatus::failed;
    }
    if (same_file(output, input_before) || same_file(output, input_after)) {
        close(fd);
        return OpenStatus::is_input;
    }
    lock_output(fd);
    file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        return OpenStatus::failed;
    }
    buffer_output(file);
    if (created != nullptr) {
        *created = made;
    }
    return OpenStatus::ok;
}

bool remove_output(const char* path) {
    return unlink(path) == 0;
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
    // A closed standard descriptor would be the next one open hands out:
    // the output would take descriptor 1, and the banner would go into it.
    // Each takes the lowest free number, so these fill 0, 1 and 2 in turn.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        }
    }
    // A file-size limit then fails the write with EFBIG, reported as any
    // failed write is. SIGPIPE keeps its usual meaning for a filter.
    std::signal(SIGXFSZ, SIG_IGN);
}
