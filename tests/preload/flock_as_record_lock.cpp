// Preloaded into the program by the lock tests: flock as NFS and SMB clients
// make it, a record lock on the whole file owned by the open file, so that
// the two kinds of lock are one.
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

extern "C" int flock(int fd, int operation) {
    struct flock whole_file = {};
    whole_file.l_whence = SEEK_SET;
    switch (operation & ~LOCK_NB) {
    case LOCK_SH:
        whole_file.l_type = F_RDLCK;
        break;
    case LOCK_EX:
        whole_file.l_type = F_WRLCK;
        break;
    case LOCK_UN:
        whole_file.l_type = F_UNLCK;
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    const int result = fcntl(fd, (operation & LOCK_NB) != 0 ? F_OFD_SETLK : F_OFD_SETLKW, &whole_file);
    if (result != 0 && (errno == EAGAIN || errno == EACCES)) {
        errno = EWOULDBLOCK;
    }
    return result;
}
