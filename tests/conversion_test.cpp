// The conversion that the program runs once both files are open, called in
// the test's own process: header, progress line, store, decode and write;
// then the output's close, and what makes two files one.
#include "app/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/files.h"
#include "tests/failing_writes.h"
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

// Reads that fail from a position on, as on a bad sector or a network file
// system that goes away: the bytes before it, then errors. The source's
// reads go through this in place of the C library's.
std::size_t failing_from = 0;

std::size_t read_failing(std::FILE* file, std::uint8_t* to, std::size_t size, bool& failed) {
    const auto position = static_cast<std::size_t>(std::ftell(file));
    const std::size_t before = failing_from > position ? failing_from - position : 0;
    const std::size_t read = std::fread(to, 1, std::min(size, before), file);
    failed = read == before && read < size;
    if (failed && std::fgetc(file) == EOF) failed = false;  // the file ends first
    std::fseek(file, static_cast<long>(position + read), SEEK_SET);
    return read;
}

// Converts file, whose reads fail from fails_from on, into an existing
// output: what was printed, and whether the output is still as it was.
struct FailedRead {
    ConversionResult result;
    std::string printed;
    Bytes output;
};

FailedRead convert_failing(const Bytes& file, std::size_t fails_from, const Bytes& existing) {
    testsupport::InputStream in(file);
    const auto source = lfltest::source_over(in.file, false);
    in.file = nullptr;  // the conversion closes it
    source->read = read_failing;
    failing_from = fails_from;
    testsupport::TempDir dir;
    testsupport::write_file(dir.file("existing.pcx"), existing);
    PcxSink sink;
    sink.file = std::fopen(dir.file("existing.pcx").c_str(), "r+b");
    testsupport::OutputStream messages;
    const ConversionResult result = convert(*source, sink, "in.lfl", messages.file);
    std::fclose(sink.file);
    const Bytes printed = messages.bytes();
    return {result, std::string(printed.begin(), printed.end()),
            testsupport::read_file(dir.file("existing.pcx"))};
}

TEST(Conversion, AReadErrorWhereTheDecoderNeedsAByteIsReportedAndLeavesTheOutputWhole) {
    // The whole picture is decoded before the output is cut: a read that
    // fails anywhere the header or the pixel data needs a byte leaves an
    // existing output as it was. A failure in the header gives no progress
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
                 {11, error},
                 {12, progress + error},
                 {100, progress + error},
                 {kSourceBlock + 4, progress + error},
                 {kSourceBlock + 100, progress + error},
                 {file.size() - 1, progress + error}};
    const Bytes existing(5000, 0xAB);
    for (const auto& c : cases) {
        SCOPED_TRACE("reads fail from " + std::to_string(c.fails_from));
        const FailedRead r = convert_failing(file, c.fails_from, existing);
        EXPECT_EQ(r.result, ConversionResult::read_failed);
        EXPECT_EQ(r.printed, c.printed);
        EXPECT_EQ(testsupport::describe_difference(existing, r.output), "");
    }
}

TEST(Conversion, AReadErrorPastTheBytesThePictureNeedsFailsNothing) {
    // A small picture at the start of a large file with a bad sector further
    // on, which the source's read-ahead reaches but the decoder never needs;
    // and a picture whose last code ends just before the failure.
    const lfltest::Picture small = lfltest::sample_scene(8, 8);
    Bytes file = lfltest::make_lfl(small);
    const std::size_t needed = file.size();
    file.resize(60014, 0x00);
    for (const std::size_t fails_from : {std::size_t{40960}, needed + 1, needed}) {
        SCOPED_TRACE("reads fail from " + std::to_string(fails_from));
        const FailedRead r = convert_failing(file, fails_from, Bytes(5000, 0xAB));
        EXPECT_EQ(r.result, ConversionResult::written);
        EXPECT_EQ(r.printed, testsupport::progress_line(12, "in.lfl", 1, 8));
        EXPECT_EQ(testsupport::describe_difference(pcxtest::reference_pcx(small.pixels, 8, 8), r.output), "");
    }
    EXPECT_EQ(convert_failing(file, needed - 1, Bytes(5000, 0xAB)).result, ConversionResult::read_failed);
}

// ---- The output's close ------------------------------------------------------

#ifdef __GLIBC__
// Converts the file into a stream over writes, buffered as the program
// buffers its output, and gives close_output's result.
int convert_and_close(const Bytes& file, testsupport::FailingStream& writes) {
    testsupport::InputStream in(file);
    testsupport::OutputStream messages;
    const auto source = lfltest::source_over(in.file, false);
    in.file = nullptr;  // the conversion closes it
    PcxSink sink;
    sink.file = testsupport::open_failing_stream(writes);
    buffer_output(sink.file);
    EXPECT_EQ(convert(*source, sink, "in.lfl", messages.file), ConversionResult::written);
    return close_output(sink.file);
}
#endif

TEST(Conversion, AnyOneOfTheWritersWritesFailingIsKnown) {
    // The header, each row and the palette are each one write.
    const lfltest::Picture scene = lfltest::sample_scene(64, 40);
    const Bytes file = lfltest::make_lfl(scene);
    const std::size_t writes = 1 + scene.height + 1;
    for (std::size_t failing = 0; failing <= writes; ++failing) {
        SCOPED_TRACE("write " + std::to_string(failing) + " of " + std::to_string(writes) + " fails");
        testsupport::InputStream in(file);
        testsupport::OutputStream out, messages;
        const auto source = lfltest::source_over(in.file, false);
        in.file = nullptr;  // the conversion closes it
        PcxSink sink;
        sink.file = out.file;
        sink.write = testsupport::write_or_fail;
        testsupport::fail_write(failing);
        EXPECT_EQ(convert(*source, sink, "in.lfl", messages.file), ConversionResult::written);
        EXPECT_EQ(testsupport::seam_writes().calls, writes);
        EXPECT_EQ(sink.write_failed, failing != 0);
    }
}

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
    testsupport::FailingStream whole;
    ASSERT_EQ(convert_and_close(file, whole), 0);
    ASSERT_EQ(
        testsupport::describe_difference(pcxtest::reference_pcx(picture.pixels, 1024, 768), whole.written),
        "");
    ASSERT_GE(whole.calls, 3u);
    for (std::size_t failing = 1; failing <= whole.calls; ++failing) {
        testsupport::FailingStream writes;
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
