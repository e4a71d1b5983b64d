// Writes that fail where a test says: through a writer's own write call
// (PcxSink.write, PngSink.write), on every platform; and, where the GNU C
// library has fopencookie, beneath a stream and its buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace testsupport {

// What the write call below has seen since fail_write: the writes made and
// the bytes they carried, failed ones too.
struct SeamWrites {
    std::size_t calls = 0;
    std::size_t failing = 0;  // counted from 1; 0 fails none
    std::size_t bytes = 0;
};

// Starts counting afresh, with the one write that will fail.
void fail_write(std::size_t failing);
const SeamWrites& seam_writes();

// A writer's write call: every write lands in the file as std::fwrite puts
// it there, but for the one fail_write named, which writes nothing.
bool write_or_fail(std::FILE* file, const std::uint8_t* from, std::size_t size);

#ifdef __GLIBC__
// A stream whose writes land in written, but for the one write, counted
// from 1, that fails; 0 fails none.
struct FailingStream {
    std::size_t calls = 0;
    std::size_t failing = 0;
    std::vector<std::uint8_t> written;
};

// Opens a stream for writing over writes, which must outlive it.
std::FILE* open_failing_stream(FailingStream& writes);
#endif

}  // namespace testsupport
