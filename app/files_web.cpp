// The program's files in a web page: Emscripten's in-memory file system,
// where the page puts the picture it was given and takes the PCX file back.
// Only the page converts there, one file at a time, so nothing is locked,
// and there is no process to set up. The WebAssembly build's tests run the
// same program under Node, on the machine's own files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "app/files.h"

namespace {

// The in-memory file system grows a file by an eighth at each write past
// 1 MiB, copying all it holds: written in the usual pieces of 256 KiB, a PCX
// file of 8 MiB would be copied some twenty times over, which took longer
// than the conversion itself. The output goes out in pieces of 16 MiB.
constexpr std::size_t kOutputPiece = std::size_t{16} << 20;

void buffer_output_in_pieces(std::FILE* file) {
    static char* const piece = static_cast<char*>(std::malloc(kOutputPiece));  // one output at a time
    if (piece == nullptr || std::setvbuf(file, piece, _IOFBF, kOutputPiece) != 0) {
        buffer_output(file);
    }
}

bool identify(int fd, FileIdentity& identity) {
    struct stat info;
    if (fstat(fd, &info) != 0) {
        return false;
    }
    identity = FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
}

}  // namespace

bool open_input(const char* path, std::FILE*& file) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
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

OpenStatus open_output(const char* path, std::FILE* input, std::FILE*& file) {
    const int fd = open(path, O_WRONLY | O_CREAT, 0666);
    if (fd < 0) {
        return OpenStatus::failed;
    }
    FileIdentity output, opened_input;
    if (!identify(fd, output) || !identify(fileno(input), opened_input)) {
        close(fd);
        return OpenStatus::failed;
    }
    if (same_file(output, opened_input)) {
        close(fd);
        return OpenStatus::is_input;
    }
    file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        return OpenStatus::failed;
    }
    buffer_output_in_pieces(file);
    return OpenStatus::ok;
}

bool cut_to_empty(std::FILE* file) {
    const int fd = fileno(file);
    return fd >= 0 && ftruncate(fd, 0) == 0;
}

void prepare_process(int&, char**&) {}
