// The program's files in a web page: Emscripten's in-memory file system,
// where the page puts the picture it was given and takes the PCX file back.
// They are opened, identified and cut as on any POSIX system
// (files_posix.cpp; Emscripten's lock calls do nothing, and the page
// converts one file at a time): only the output's buffer differs. The
// WebAssembly build's tests run the same program under Node, on the
// machine's own files.
#include <cstddef>
#include <cstdlib>

#include "app/files.h"

namespace {

// The in-memory file system grows a file by an eighth at each write past
// 1 MiB, copying all it holds: written in the usual pieces of 256 KiB, a PCX
// file of 8 MiB would be copied some twenty times over, which took longer
// than the conversion itself. The output goes out in pieces of 16 MiB.
constexpr std::size_t kOutputPiece = std::size_t{16} << 20;

}  // namespace

// Without the memory for a piece, the C library's own buffer does.
void buffer_output(std::FILE* file) {
    static char* const piece = static_cast<char*>(std::malloc(kOutputPiece));  // one output at a time
    if (piece != nullptr) {
        std::setvbuf(file, piece, _IOFBF, kOutputPiece);
    }
}
