/*
 * Counts writes and makes a chosen one fail, at two depths. The writers' call works on one counter
 * shared by the whole program, which has to be reset before each run that is measured. The stream
 * keeps its count in the caller's struct and sits beneath the C library's buffer, so one write
 * there may carry the bytes of many calls above it.
 */
#include "tests/failing_writes.h"

#include <cerrno>

#ifdef __GLIBC__
#include <sys/types.h>
#endif

namespace testsupport {

namespace {

SeamWrites seam;

#ifdef __GLIBC__
ssize_t write_or_fail_beneath(void* cookie, const char* bytes, std::size_t size) {
    auto& writes = *static_cast<FailingStream*>(cookie);
    if (++writes.calls == writes.failing) {
        errno = EIO;
        return -1;
    }
    writes.written.insert(writes.written.end(), bytes, bytes + size);
    return static_cast<ssize_t>(size);
}
#endif

}  // namespace

void fail_write(std::size_t failing) {
    seam = SeamWrites{};
    seam.failing = failing;
}

const SeamWrites& seam_writes() {
    return seam;
}

bool write_or_fail(std::FILE* file, const std::uint8_t* from, std::size_t size) {
    seam.bytes += size;
    // The && keeps std::fwrite from running on the chosen call, so the file gains nothing from it.
    // A short write by std::fwrite itself is reported as a failure too.
    return ++seam.calls != seam.failing && std::fwrite(from, 1, size, file) == size;
}

#ifdef __GLIBC__
std::FILE* open_failing_stream(FailingStream& writes) {
    return fopencookie(&writes, "wb",
                       cookie_io_functions_t{nullptr, write_or_fail_beneath, nullptr, nullptr});
}
#endif

}  // namespace testsupport
