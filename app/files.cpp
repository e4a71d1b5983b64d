/*
 * Closes a stream, asking for earlier write errors first, while it still exists.
 */
#include "app/files.h"

int close_output(std::FILE* file) {
    const bool write_failed = std::ferror(file) != 0;
    const bool close_failed = std::fclose(file) != 0;
    return write_failed || close_failed ? -1 : 0;
}
