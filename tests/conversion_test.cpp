// The conversion that the program runs once both files are open, called in
// the test's own process: header, progress line, store, decode and write;
// then the output's close, and what makes two files one.
#include "app/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "app/files.h"
#include "tests/lfl_builder.h"
#include "tests/reference_pcx.h"
#include "tests/sample_scene.h"
#include "tests/strict_pcx_reader.h"
#include "tests/test_support.h"

namespace {

using testsupport::Bytes;

struct Converted {
    ConversionResult result;
    std::string printed;
    Bytes pcx;
};

Converted convert_bytes(const Bytes& file, bool already_decoded) {
    testsupport::InputStream in(file);
    testsupport::OutputStream out, messages;
    const auto source = lfltest::source_over(in.file, already_decoded);
    in.file = nullptr;  // the conversion closes it
    PcxSink sink;
    sink.file = out.file;
    const ConversionResult result = convert(*source, sink, "in.lfl", messages.file);
    const Bytes printed = messages.bytes();
    return {result, std::string(printed.begin(), printed.end()), out.bytes()};
}

TEST(Conversion, WritesWhatTheRulesGive) {
    const lfltest::Picture scene = lfltest::sample_scene(64, 40);
    const Converted c = convert_bytes(lfltest::make_lfl(scene), false);
    EXPECT_EQ(c.result, ConversionResult::written);
    EXPECT_EQ(c.printed, testsupport::progress_line(12, "in.lfl", 8, 40));
    EXPECT_EQ(testsupport::describe_difference(pcxtest::reference_pcx(scene.pixels, 64, 40), c.pcx), "");
}

TEST(Conversion, AValidFileCutAtEveryLength) {
    // The sample, stored inverted and plain, cut at each length from 0 to
    // its whole size: the missing bytes read as stored 0xFF, and the result
    // is what the rules give for the bytes that are there. Headers cut so
    // short that they ask for a huge picture are left out.
    const lfltest::Picture scene = lfltest::sample_scene();
    for (bool already_decoded : {false, true}) {
        const Bytes whole = lfltest::make_lfl(scene, !already_decoded);
        for (std::size_t length = 0; length <= whole.size(); ++length) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(length));
            const lfltest::HeaderFields header = lfltest::reference_header(cut, already_decoded);
            if (std::size_t{header.width()} * header.height > (std::size_t{1} << 22)) continue;
            SCOPED_TRACE("cut to " + std::to_string(length) + " bytes" + (already_decoded ? ", -d" : ""));
            const lfltest::Picture expected = lfltest::reference_decode(cut, already_decoded);
            const Converted c = convert_bytes(cut, already_decoded);
            ASSERT_EQ(c.result, ConversionResult::written);
            ASSERT_EQ(c.printed, testsupport::progress_line(header.data_offset, "in.lfl", header.strip_count,
                                                            header.height));
            ASSERT_EQ(testsupport::describe_difference(
                          pcxtest::reference_pcx(expected.pixels, expected.width, expected.height), c.pcx),
                      "");
        }
    }
}

#ifdef __GLIBC__
// A file whose reads fail from a position on, as on a bad sector or a
// network file system that goes away: the bytes before it, then errors.
struct FailingFile {
    Bytes bytes;
    std::size_t fails_from = 0;
    std::size_t position = 0;
};

ssize_t read_failing(void* cookie, char* buffer, std::size_t size) {
    auto& file = *static_cast<FailingFile*>(cookie);
    if (file.position >= file.fails_from) {
        errno = EIO;
        return -1;
    }
    const std::size_t n = std::min(size, file.fails_from - file.position);
    std::copy_n(file.bytes.begin() + static_cast<long>(file.position), n, buffer);
    file.position += n;
    return static_cast<ssize_t>(n);
}

int seek_failing(void* cookie, off64_t* offset, int whence) {
    auto& file = *static_cast<FailingFile*>(cookie);
    if (whence == SEEK_CUR) *offset += static_cast<off64_t>(file.position);
    if (whence == SEEK_END) *offset += static_cast<off64_t>(file.bytes.size());
    file.position = static_cast<std::size_t>(*offset);
    return 0;
}

TEST(Conversion, AReadErrorIsReportedAndLeavesTheOutputWhole) {
    // The whole picture is decoded before the output is cut: a read that
    // fails anywhere, in the header or deep in the pixel data, leaves an
    // existing output as it was. A failure in the block that holds the
    // header (the file's first 64 KiB after position 4) gives no progress
    // line, for the header is not to be trusted.
    const lfltest::Picture noise = lfltest::random_picture(2048, 128, 7);
    const Bytes file = lfltest::make_lfl(noise);
    ASSERT_GT(file.size(), 2 * kSourceBlock);
    const std::string progress = testsupport::progress_line(12, "in.lfl", 256, 128);
    const std::string error = "Error reading LFL file in.lfl\n";
    const struct {
        std::size_t fails_from;
        std::string printed;
    } cases[] = {{0, error},
                 {6, error},
                 {100, error},
                 {kSourceBlock + 100, progress + error},
                 {file.size() - 1, progress + error}};
    for (const auto& c : cases) {
        SCOPED_TRACE("reads fail from " + std::to_string(c.fails_from));
        FailingFile failing{file, c.fails_from};
        cookie_io_functions_t calls{read_failing, nullptr, seek_failing, nullptr};
        std::FILE* in = fopencookie(&failing, "rb", calls);
        ASSERT_NE(in, nullptr);
        const auto source = lfltest::source_over(in, false);
        testsupport::TempDir dir;
        const Bytes existing(5000, 0xAB);
        testsupport::write_file(dir.file("existing.pcx"), existing);
        PcxSink sink;
        sink.file = std::fopen(dir.file("existing.pcx").c_str(), "r+b");
        testsupport::OutputStream messages;
        EXPECT_EQ(convert(*source, sink, "in.lfl", messages.file), ConversionResult::read_failed);
        std::fclose(sink.file);
        const Bytes printed = messages.bytes();
        EXPECT_EQ(std::string(printed.begin(), printed.end()), c.printed);
        EXPECT_EQ(
            testsupport::describe_difference(existing, testsupport::read_file(dir.file("existing.pcx"))), "");
    }
}
#endif

// ---- The output's close ------------------------------------------------------

#ifdef __GLIBC__
// A stream whose writes land in memory, but for the one write, counted from
// 1, that fails; 0 fails none.
struct FailingWrites {
    std::size_t calls = 0;
    std::size_t failing = 0;
    Bytes written;
};

ssize_t write_or_fail(void* cookie, const char* bytes, std::size_t size) {
    auto& writes = *static_cast<FailingWrites*>(cookie);
    if (++writes.calls == writes.failing) {
        errno = EIO;
        return -1;
    }
    writes.written.insert(writes.written.end(), bytes, bytes + size);
    return static_cast<ssize_t>(size);
}

// Converts the file into such a stream, buffered as the program buffers its
// output, and gives close_output's result.
int convert_and_close(const Bytes& file, FailingWrites& writes) {
    testsupport::InputStream in(file);
    testsupport::OutputStream messages;
    const auto source = lfltest::source_over(in.file, false);
    in.file = nullptr;  // the conversion closes it
    PcxSink sink;
    sink.file = fopencookie(&writes, "wb", cookie_io_functions_t{nullptr, write_or_fail, nullptr, nullptr});
    buffer_output(sink.file);
    EXPECT_EQ(convert(*source, sink, "in.lfl", messages.file), ConversionResult::written);
    return close_output(sink.file);
}
#endif

TEST(Conversion, AWriteThatFailsOnceIsAFailedClose) {
#ifndef __GLIBC__
    GTEST_SKIP() << "streams over the test's own write calls are the GNU C library's";
#else
    // A picture whose PCX file takes several of the buffer's writes. Any one
    // of them failing, the first, one in the middle or the last at the
    // close, loses bytes, though every later write succeeds: the close must
    // report it.
    const lfltest::Picture picture = lfltest::random_picture(1024, 768, 9);
    const Bytes file = lfltest::make_lfl(picture);
    FailingWrites whole;
    ASSERT_EQ(convert_and_close(file, whole), 0);
    ASSERT_EQ(
        testsupport::describe_difference(pcxtest::reference_pcx(picture.pixels, 1024, 768), whole.written),
        "");
    ASSERT_GE(whole.calls, 3u);
    for (std::size_t failing = 1; failing <= whole.calls; ++failing) {
        FailingWrites writes;
        writes.failing = failing;
        EXPECT_EQ(convert_and_close(file, writes), -1)
            << "write " << failing << " of " << whole.calls << " failed";
    }
#endif
}

// ---- File identity --------------------------------------------------------------

TEST(FileIdentity, OneFileOnlyWhenBothTheVolumeAndTheNumberAgree) {
    const struct {
        FileIdentity a, b;
        bool same;
    } cases[] = {
        {{3, 12}, {3, 12}, true},
        {{3, 12}, {4, 12}, false},  // one number on two file systems
        {{3, 12}, {3, 13}, false},
        {{3, 12}, {12, 3}, false},
        {{0, 0}, {0, 0}, true},
        {{(std::uint64_t{1} << 40) | 5, 7}, {5, 7}, false},  // volumes that agree in their low 32 bits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_file(c.a, c.b), c.same)
            << c.a.volume << ":" << c.a.index << " and " << c.b.volume << ":" << c.b.index;
    }
}

}  // namespace
