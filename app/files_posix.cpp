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

// Whether path still leads to the file open on fd.
bool names_file(const char* path, int fd) {
    struct stat info;
    FileIdentity open;
    return stat(path, &info) == 0 && identify(fd, open) && same_file(identity_of(info), open);
}

#ifndef O_CLOEXEC  // not in every older system's headers; only spares a child the descriptor
#define O_CLOEXEC 0
#endif

// The standard streams' numbers: a file given one of them would receive
// what is printed, or be read as input by a child. Where no null device can
// fill a closed one, the system hands these numbers out to our files.
constexpr int kFirstFreeDescriptor = STDERR_FILENO + 1;

// A descriptor of the program's own files, never one of the standard
// streams': moved above them when the system gave it one. -1 when it cannot
// be moved (and it is then closed).
int above_standard_streams(int fd) {
    if (fd < 0 || fd >= kFirstFreeDescriptor) {
        return fd;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstFreeDescriptor);
    const int error = errno;
    close(fd);
    errno = error;
    return moved;
}

// How many times open_output opens a name whose file went while it waited.
constexpr int kOpenings = 3;

OpenStatus open_failure() {
    return errno == ENOMEM ? OpenStatus::no_memory : OpenStatus::failed;
}

// Programs lock files with flock or with fcntl's record locks (lockf and
// most languages' locking). On Linux the two kinds are independent, so both
// are taken; on the BSDs and macOS they are one kind, which flock alone
// takes, and a record lock would wait on this process's own flock.
#ifdef __linux__
constexpr bool kRecordLocksApart = true;
#else
constexpr bool kRecordLocksApart = false;
#endif

// The record lock is owned by the open file, as flock's is, not by the
// process: where a file system makes flock a whole-file record lock of the
// open file (NFS, SMB), the two are then one owner's and never wait on each
// other. Systems without such locks take the process's.
#ifdef F_OFD_SETLKW
constexpr int kSetRecordLock = F_OFD_SETLK;
constexpr int kWaitForRecordLock = F_OFD_SETLKW;
#else
constexpr int kSetRecordLock = F_SETLK;
constexpr int kWaitForRecordLock = F_SETLKW;
#endif

enum class Lock { held, busy, none_here };

Lock lock_result(int result) {
    if (result == 0) {
        return Lock::held;
    }
    return errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES ? Lock::busy : Lock::none_here;
}

Lock take_flock(int fd, bool wait) {
    int result;
    while ((result = flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return lock_result(result);
}

Lock set_record_lock(int fd, short type, bool wait) {
    struct flock whole_file = {};
    whole_file.l_type = type;
    whole_file.l_whence = SEEK_SET;  // from 0, length 0: to any end
    int result;
    while ((result = fcntl(fd, wait ? kWaitForRecordLock : kSetRecordLock, &whole_file)) != 0 &&
           errno == EINTR) {
    }
    return lock_result(result);
}

// Both kinds of lock, without ever waiting for one while holding the other:
// another program that holds one and asks for the other would wait for
// ever. The one held by another is waited for alone, the other then tried
// without waiting, and all is let go and begun again if that one is taken.
// A lock that cannot be had here (a device, a pipe, a file system without
// locks) is done without.
void lock_output(int fd) {
    if (!kRecordLocksApart) {
        take_flock(fd, true);
        return;
    }
    bool wait_for_flock = true;
    for (;;) {
        if (wait_for_flock) {
            if (take_flock(fd, true) != Lock::held || set_record_lock(fd, F_WRLCK, false) != Lock::busy) {
                return;
            }
            flock(fd, LOCK_UN);
        } else {
            if (set_record_lock(fd, F_WRLCK, true) != Lock::held || take_flock(fd, false) != Lock::busy) {
                return;
            }
            set_record_lock(fd, F_UNLCK, false);
        }
        wait_for_flock = !wait_for_flock;
    }
}

}  // namespace

OpenStatus open_input(const char* path, std::FILE*& file) {
    // O_NONBLOCK keeps a pipe with no writer from hanging the open; a
    // regular file reads the same with it.
    const int fd = above_standard_streams(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd < 0) {
        return open_failure();
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return OpenStatus::failed;
    }
    file = fdopen(fd, "rb");
    if (file == nullptr) {
        const OpenStatus status = open_failure();
        close(fd);
        return status;
    }
    return OpenStatus::ok;
}

bool input_size(std::FILE* file, std::uint64_t& size) {
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || info.st_size < 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

OpenStatus open_output(const char* path, std::FILE* input, std::FILE*& file, bool& created) {
    // The name is asked before the file is opened, and what was opened
    // after: another spelling, a hard link or a symbolic link all lead to
    // the input, and nothing has been cut yet. Both are needed: the input
    // may be what cannot be opened for writing (a read-only file), and on an
    // overlay file system opening a file for writing copies it up to a new
    // identity, so that a hard link of the input then no longer shares the
    // input's, and the input's own name gives its descriptor the new one.
    FileIdentity input_before;
    if (!identify(fileno(input), input_before)) {
        return OpenStatus::failed;
    }
    struct stat named;
    if (stat(path, &named) == 0 && same_file(identity_of(named), input_before)) {
        return OpenStatus::is_input;
    }
    for (int opening = 1;; ++opening) {
        // An existing file is opened as it is; only a name that leads
        // nowhere is created, so that the run knows whether the file is its
        // own. One made by another program in between, or a symbolic link
        // that leads nowhere, is opened or created as before, not known as
        // this run's.
        created = false;
        int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            created = fd >= 0;
            if (fd < 0 && errno == EEXIST) {
                fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            }
        }
        fd = above_standard_streams(fd);
        if (fd < 0) {
            return open_failure();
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
        // A run that held the lock before may have removed the file it
        // created (see discard_output): the name is then opened again, a
        // few times at most, for a file system may number a file anew.
        if (!created && opening < kOpenings && !names_file(path, fd)) {
            close(fd);
            continue;
        }
        file = fdopen(fd, "wb");
        if (file == nullptr) {
            const OpenStatus status = open_failure();
            close(fd);
            return status;
        }
        buffer_output(file);
        return OpenStatus::ok;
    }
}

void discard_output(const char* path, std::FILE* file, bool created) {
    // Removed while still locked, and only while still empty: another
    // conversion that had the lock first may have written its picture into
    // the file this run created. One that waits for it opens the name again.
    struct stat info;
    const int fd = fileno(file);
    if (created && fstat(fd, &info) == 0 && info.st_size == 0 && names_file(path, fd)) {
        unlink(path);
    }
    std::fclose(file);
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
    // A closed standard descriptor is given the null device, so that what
    // is printed there goes nowhere. Each open takes the lowest free number,
    // so these fill 0, 1 and 2 in turn. Without a null device they stay
    // closed: the program's own files are moved above them.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        }
    }
    // A file-size limit then fails the write with EFBIG, reported as any
    // failed write is. SIGPIPE keeps its usual meaning for a filter.
    std::signal(SIGXFSZ, SIG_IGN);
}
