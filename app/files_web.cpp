// The program's files in a web page: Emscripten's in-memory file system,
// where the page puts the picture it was given and takes the PCX file back.
// Only this page converts there, one file at a time, so nothing is locked;
// and there is no process to set up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/files.h"

namespace {

FileIdentity identity_of(const struct stat& info) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

OpenStatus open_input(const char* path, std::FILE*& file, FileIdentity& identity) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        return OpenStatus::failed;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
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
    const int fd = open(path, O_WRONLY | O_CREAT, 0666);
    if (fd < 0) {
        return OpenStatus::failed;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        close(fd);
        return OpenStatus::failed;
    }
    if (same_file(identity_of(info), input)) {
        close(fd);
        return OpenStatus::is_input;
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
    return fd >= 0 && ftruncate(fd, 0) == 0;
}

void prepare_process(int&, char**&) {}
