#include "app/files.h"

#include <cstddef>

namespace {

constexpr std::size_t kOutputBuffer = std::size_t{256} << 10;
char output_buffer[kOutputBuffer];  // one output per process

}  // namespace

void buffer_output(std::FILE* file) {
    std::setvbuf(file, output_buffer, _IOFBF, kOutputBuffer);
}

int close_output(std::FILE* file) {
    const bool write_failed = std::ferror(file) != 0;
    const bool close_failed = std::fclose(file) != 0;
    return write_failed || close_failed ? -1 : 0;
}
