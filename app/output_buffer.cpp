// The output's buffer of the program on a system of its own (POSIX,
// Windows); the web page's is in output_buffer_web.cpp.
#include <cstddef>

#include "app/files.h"

namespace {

constexpr std::size_t kOutputBuffer = std::size_t{256} << 10;
char output_buffer[kOutputBuffer];  // one output per process

}  // namespace

void buffer_output(std::FILE* file) {
    std::setvbuf(file, output_buffer, _IOFBF, kOutputBuffer);
}
