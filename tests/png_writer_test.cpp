// The indexed PNG files the converter writes, read back by a strict reader
// of the tests' own: the chunks and their CRCs, the bit depth, the palette
// and every index; then the program writing them by the output's name.
#include "png/png_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/conversion.h"
#include "app/files.h"
#include "tests/failing_writes.h"
#include "tests/lfl_builder.h"
#include "tests/png_checker.h"
#include "tests/reference_pcx.h"
#include "tests/sample_scene.h"
#include "tests/test_support.h"

namespace {

using testsupport::Bytes;
using testsupport::describe_difference;
using testsupport::file_exists;
using testsupport::kBanner;
using testsupport::progress_line;
using testsupport::read_file;
using testsupport::run_trovane;
using testsupport::TempDir;
using testsupport::write_file;

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper function it
// would end only the helper, and the test would go on.
#define SKIP_WITHOUT_PNG() \
    if (!png_writer_available()) GTEST_SKIP() << "this build has no zlib, and writes no PNG files"

// The PCX trailer's colours, then black up to entries.
Bytes palette_of(unsigned entries) {
    Bytes out(std::size_t{entries} * 3, 0);
    for (unsigned i = 0; i < entries && i < 16; ++i) {
        const auto rgb = pcxtest::base_colour(i);
        std::copy(rgb.begin(), rgb.end(), out.begin() + static_cast<std::ptrdiff_t>(i) * 3);
    }
    return out;
}

// Checks that file is the indexed PNG of these pixels.
void expect_png_of(const Bytes& file, std::uint32_t width, std::uint32_t height, const Bytes& pixels) {
    // An ASSERT that fails here ends this function, not the test that called it. It keeps the
    // later checks off a half-filled PngFile.
    const pngtest::PngFile png = pngtest::read_png(file);
    ASSERT_EQ(png.error, "");
    std::uint8_t largest = 0;
    for (std::uint8_t p : pixels) largest = std::max(largest, p);
    // The depth depends on the pixels alone: indices up to 15 fit in 4 bits, and a single 16 makes
    // the whole picture 8-bit.
    const unsigned depth = largest < 16 ? 4 : 8;
    EXPECT_EQ(png.width, width);
    EXPECT_EQ(png.height, height);
    EXPECT_EQ(png.colour_type, 3u);
    EXPECT_EQ(png.bit_depth, depth);
    // Nothing but what an indexed PNG needs.
    for (std::size_t i = 0; i < png.chunks.size(); ++i) {
        // Position decides the type: the first two and the last are fixed, and whatever lies
        // between must be IDAT.
        const char* expected = i == 0                       ? "IHDR"
                               : i == 1                     ? "PLTE"
                               : i + 1 == png.chunks.size() ? "IEND"
                                                            : "IDAT";
        EXPECT_EQ(png.chunks[i], expected) << "chunk " << i;
    }
    // Needed beside the loop, which would also pass IHDR, PLTE, IEND with no IDAT at all.
    EXPECT_GE(png.chunks.size(), 4u);
    // At depth 4 the palette has 16 entries. At depth 8 it ends with the largest index used: 17
    // entries for index 16, 253 for index 252.
    EXPECT_EQ(describe_difference(palette_of(depth == 4 ? 16 : std::max(16u, largest + 1u)), png.palette), "")
        << "palette";
    EXPECT_EQ(describe_difference(pixels, png.indices), "") << "indices";
}

// Writes rows that lie back to back, the stride being the width. The row memory must be allocated
// for that width before write_png is called. Only 16 colours are handed over even when the pixels
// go past 15, so the black entries that expect_png_of then looks for have to come from the writer.
Bytes write_to_bytes(const Bytes& pixels, std::uint32_t width, std::uint32_t height) {
    testsupport::OutputStream out;
    PngSink sink;
    sink.file = out.file;
    EXPECT_TRUE(allocate_png_memory(sink, width));
    Bytes palette = palette_of(16);
    EXPECT_TRUE(write_png(sink, pixels.data(), width, width, height, palette.data(), 16));
    return out.bytes();
}

// ---- The writer ---------------------------------------------------------------

struct WriterCase {
    const char* name;
    std::uint32_t width, height;
    Bytes pixels;
};

std::vector<WriterCase> writer_cases() {
    const lfltest::Picture scene = lfltest::sample_scene(64, 40);
    const lfltest::Picture noise = lfltest::random_picture(1024, 768, 3);  // more than one IDAT chunk
    // 21 pixels counting down from 15 to 0 and starting again at 15. A row of 7 indices at 4 bits
    // is 28 bits, so its fourth byte is half used.
    Bytes odd(std::size_t{7} * 3);
    for (std::size_t i = 0; i < odd.size(); ++i) odd[i] = static_cast<std::uint8_t>(15 - i % 16);
    Bytes wide_indices(std::size_t{32} * 2);
    // The 64 values run 0, 4, 8 and so on up to 252, well past the 16 colours.
    for (std::size_t i = 0; i < wide_indices.size(); ++i) wide_indices[i] = static_cast<std::uint8_t>(i * 4);
    // The last case holds the smallest index that calls for depth 8, in a row that is otherwise 0
    // and 1.
    return {
        {"a scene", scene.width, scene.height, scene.pixels},
        {"random pixels over several IDAT chunks", noise.width, noise.height, noise.pixels},
        {"an odd width: the last index has a byte of its own", 7, 3, odd},
        {"one pixel of index 15", 1, 1, {15}},
        {"indices past 15: bit depth 8, black past the colours", 32, 2, wide_indices},
        {"index 16 alone", 8, 1, {0, 16, 0, 0, 0, 0, 0, 1}},
    };
}

TEST(PngWriter, WritesEveryIndexAndTheColoursOfThePcxTrailer) {
    SKIP_WITHOUT_PNG();
    for (const WriterCase& c : writer_cases()) {
        // The checks fail inside expect_png_of, whose lines are shared by all the cases; the trace
        // tells which case it was.
        SCOPED_TRACE(c.name);
        expect_png_of(write_to_bytes(c.pixels, c.width, c.height), c.width, c.height, c.pixels);
    }
}

TEST(PngWriter, ReadsRowsAStrideApart) {
    SKIP_WITHOUT_PNG();
    // Rows 24 bytes apart, of 16 pixels: the bytes between them are not the picture's.
    Bytes store(std::size_t{24} * 4, 0xEE), pixels;
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 16; ++x) {
            // The last 8 bytes of each 24 keep 0xEE. Being above 15, such a byte would turn the
            // depth to 8 if it were counted as a pixel, and would show up among the indices if it
            // were copied.
            store[y * 24 + x] = static_cast<std::uint8_t>((x + y) % 16);
            pixels.push_back(store[y * 24 + x]);
        }
    testsupport::OutputStream out;
    PngSink sink;
    sink.file = out.file;
    // The memory goes by the 16 pixels of a row, not by the 24 bytes between row starts.
    ASSERT_TRUE(allocate_png_memory(sink, 16));
    const Bytes palette = palette_of(16);
    ASSERT_TRUE(write_png(sink, store.data(), 24, 16, 4, palette.data(), 16));
    expect_png_of(out.bytes(), 16, 4, pixels);
}

// Writes the same picture again and again, with a different write failing in each round, and
// checks that the sink remembers the failure whichever write it was.
TEST(PngWriter, EveryByteGoesThroughTheWriteCallAndAnyOneFailingIsKnown) {
    SKIP_WITHOUT_PNG();
    // Random pixels take several IDAT chunks. The signature is one write;
    // each chunk its length and type, its data (IEND has none), its CRC.
    const lfltest::Picture noise = lfltest::random_picture(1024, 768, 3);
    const Bytes plain = write_to_bytes(noise.pixels, noise.width, noise.height);
    const std::size_t chunks = pngtest::read_png(plain).chunks.size();
    // IHDR, PLTE and IEND leave at least two IDAT chunks, so that failures also fall between
    // pieces of image data.
    ASSERT_GE(chunks, 5u);
    // Five chunks, for example, give 1 + 15 - 1 = 15 writes.
    const std::size_t writes = 1 + 3 * chunks - 1;
    const Bytes palette = palette_of(16);
    // Round 0 is the one in which no write fails; it must give the same bytes as the plain stream.
    for (std::size_t failing = 0; failing <= writes; ++failing) {
        SCOPED_TRACE("write " + std::to_string(failing) + " of " + std::to_string(writes) + " fails");
        testsupport::OutputStream out;
        PngSink sink;
        sink.file = out.file;
        sink.write = testsupport::write_or_fail;
        ASSERT_TRUE(allocate_png_memory(sink, noise.width));
        // Set anew in each round, after the allocation and right before the writing: the calls and
        // bytes compared below are meant to be those of this one file.
        testsupport::fail_write(failing);
        // write_png still returns true when a write fails. The failure shows only in the sink's
        // write_failed, and the remaining writes are still made, so the counts match those of a
        // good run.
        EXPECT_TRUE(
            write_png(sink, noise.pixels.data(), noise.width, noise.width, noise.height, palette.data(), 16));
        EXPECT_EQ(testsupport::seam_writes().calls, writes);
        EXPECT_EQ(testsupport::seam_writes().bytes, plain.size());
        EXPECT_EQ(sink.write_failed, failing != 0);
        const Bytes written = out.bytes();
        if (failing == 0) {
            EXPECT_EQ(describe_difference(plain, written), "");
        } else {
            // The bytes of the failed write are missing, so the file is shorter.
            EXPECT_LT(written.size(), plain.size());
        }
    }
}

// ---- The conversion -------------------------------------------------------------

struct Converted {
    ConversionResult result;
    std::string printed;
    Bytes png;
};

// Runs a whole conversion over streams, with existing as the old content of the output, and gives
// back the result, the messages and all the bytes the output then holds. Old bytes the conversion
// fails to cut off would therefore be seen.
Converted convert_to_png_bytes(const Bytes& file, const Bytes& existing = {}) {
    testsupport::InputStream in(file);
    testsupport::OutputStream out, messages;
    // As the program opens an existing output: at its start, not cut.
    std::fwrite(existing.data(), 1, existing.size(), out.file);
    // Back to the start without shortening the file, so the old bytes lie under and beyond what is
    // written next.
    std::rewind(out.file);
    const auto source = lfltest::source_over(in.file, false);
    in.file = nullptr;  // the conversion closes it
    PngSink sink;
    sink.file = out.file;
    const ConversionResult result = convert_to_png(*source, sink, "in.lfl", messages.file);
    const Bytes printed = messages.bytes();
    return {result, std::string(printed.begin(), printed.end()), out.bytes()};
}

TEST(PngConversion, WritesThePixelsThePcxFileHas) {
    SKIP_WITHOUT_PNG();
    const lfltest::Picture scene = lfltest::sample_scene(320, 144);
    // The old file is longer than the new one: before compression the rows come to 144 * 161 =
    // 23184 bytes. Anything left of the 100000 bytes after IEND would make read_png report an
    // error.
    const Converted c = convert_to_png_bytes(lfltest::make_lfl(scene), Bytes(100000, 0xAB));
    EXPECT_EQ(c.result, ConversionResult::written);
    // Widths are reported in strips of 8 pixels: 320 / 8 = 40.
    EXPECT_EQ(c.printed, progress_line(12, "in.lfl", 40, 144));
    expect_png_of(c.png, 320, 144, scene.pixels);
}

TEST(PngConversion, AnEmptyPictureIsRefusedAndLeavesTheOutputWhole) {
    SKIP_WITHOUT_PNG();
    // A PNG file has no picture of 0 pixels: the PCX file of 897 bytes has
    // no counterpart, and an existing file is not cut.
    const Bytes existing(300, 0xAB);
    struct Case {
        const char* name;
        lfltest::LflLayout layout;
        std::string printed;
    };
    // A width of 7 holds no whole strip of 8, so the picture is 0 pixels wide, just as with width
    // 0. The progress line is expected before the refusal, since the size is known by then.
    const Case cases[] = {
        {"width 0",
         {0, 5},
         progress_line(12, "in.lfl", 0, 5) +
             "Error writing PNG file: it cannot hold a picture of 0 x 5 pixels\n"},
        {"width 7, no whole strip",
         {7, 5},
         progress_line(12, "in.lfl", 0, 5) +
             "Error writing PNG file: it cannot hold a picture of 0 x 5 pixels\n"},
        {"height 0",
         {16, 0},
         progress_line(12, "in.lfl", 2, 0) +
             "Error writing PNG file: it cannot hold a picture of 16 x 0 pixels\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Converted converted = convert_to_png_bytes(lfltest::make_lfl(c.layout, {}), existing);
        EXPECT_EQ(converted.result, ConversionResult::empty_png);
        EXPECT_EQ(converted.printed, c.printed);
        // Same length and same bytes: the refusal has to come before the output is cut or written
        // to.
        EXPECT_EQ(describe_difference(existing, converted.png), "");
    }
}

#ifdef __GLIBC__
// Converts the file into a stream over writes, buffered as the program
// buffers its output, and gives close_output's result.
int convert_to_png_and_close(const Bytes& file, testsupport::FailingStream& writes) {
    // The conversion itself is expected to succeed even when a write fails, because the caller
    // learns of the failure from the result of close_output. The FailingStream belongs to the
    // caller, who reads its counts and bytes after the close.
    testsupport::InputStream in(file);
    testsupport::OutputStream messages;
    const auto source = lfltest::source_over(in.file, false);
    in.file = nullptr;  // the conversion closes it
    PngSink sink;
    sink.file = testsupport::open_failing_stream(writes);
    // Set before the first byte goes out, so that the whole file passes through the buffer.
    buffer_output(sink.file);
    EXPECT_EQ(convert_to_png(*source, sink, "in.lfl", messages.file), ConversionResult::written);
    return close_output(sink.file);
}
#endif

TEST(PngConversion, AWriteThatFailsOnceIsAFailedClose) {
#ifndef __GLIBC__
    GTEST_SKIP() << "streams over the test's own write calls are the GNU C library's";
#else
    SKIP_WITHOUT_PNG();
    // Random pixels hardly compress: the file takes several of the buffer's writes.
    const lfltest::Picture picture = lfltest::random_picture(1024, 1024, 5);
    const Bytes file = lfltest::make_lfl(picture);
    testsupport::FailingStream whole;
    // The first run has no failing write. It shows that the file comes out right and how many
    // writes the buffer makes of it.
    ASSERT_EQ(convert_to_png_and_close(file, whole), 0);
    expect_png_of(whole.written, 1024, 1024, picture.pixels);
    // With three or more there is a first write, a last one and one in between to fail.
    ASSERT_GE(whole.calls, 3u);
    // Only one write fails and the later ones succeed, so the close must report an error that
    // happened earlier, not just one of its own last flush.
    for (std::size_t failing = 1; failing <= whole.calls; ++failing) {
        testsupport::FailingStream writes;
        writes.failing = failing;
        EXPECT_EQ(convert_to_png_and_close(file, writes), -1) << "write " << failing << " of " << whole.calls;
    }
#endif
}

// ---- The program -----------------------------------------------------------------

lfltest::Picture small_picture() {
    // Two strips wide. The largest value is 15 / 3 + 4 = 9, so the PNG file is of depth 4.
    lfltest::Picture p(16, 5);
    for (unsigned y = 0; y < 5; ++y)
        for (unsigned x = 0; x < 16; ++x) p.at(x, y) = static_cast<std::uint8_t>((x / 3 + y) % 16);
    return p;
}

// What must be found at a row's output path after the run: nothing, the picture as PNG, the
// picture as PCX, or the old file byte for byte.
enum class Afterwards { absent, png, pcx, existing };

// One command line and its outcome. output is the file looked at afterwards, which need not be the
// one named in args: where the input is its own output, it is out.png, which must not have
// appeared.
struct CliRow {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string printed;  // after the banner
    std::string output;
    Afterwards afterwards;
};

TEST(PngCli, TheOutputsNameChoosesPngWithThePcxPathsRules) {
    SKIP_WITHOUT_PNG();
    const std::string same = " (it is the LFL file)\n";
    const std::string progress = progress_line(12, "in.lfl", 2, 5);
    const std::string empty_progress = progress_line(12, "empty.lfl", 0, 5);
    // The rows cover the choice of format by name, the refusal to write over the input, outputs
    // that cannot be opened, and empty pictures. In the last group an old file must survive, while
    // a file that the run itself created must be gone.
    const CliRow rows[] = {
        {"out.png", {"in.lfl", "out.png"}, 0, progress, "out.png", Afterwards::png},
        {"any letter case", {"in.lfl", "OUT.Png"}, 0, progress, "OUT.Png", Afterwards::png},
        {"-d",
         {"plain.lfl", "out.png", "-d"},
         0,
         progress_line(12, "plain.lfl", 2, 5),
         "out.png",
         Afterwards::png},
        {"an existing larger file", {"in.lfl", "existing.png"}, 0, progress, "existing.png", Afterwards::png},
        {"a name that is only .png gives the PCX", {"in.lfl", ".png"}, 0, progress, ".png", Afterwards::pcx},
        {"an input named .png as its own output",
         {"pic.png", "pic.png"},
         1,
         "Error opening PNG file pic.png" + same,
         "out.png",
         Afterwards::absent},
        {"the input under another spelling",
         {"pic.png", "./folder/../pic.png"},
         1,
         "Error opening PNG file ./folder/../pic.png" + same,
         "out.png",
         Afterwards::absent},
        {"an output in a missing folder",
         {"in.lfl", "no/such.png"},
         1,
         "Error opening PNG file no/such.png\n",
         "no/such.png",
         Afterwards::absent},
        {"an empty picture",
         {"empty.lfl", "existing.png"},
         1,
         empty_progress + "Error writing PNG file: it cannot hold a picture of 0 x 5 pixels\n",
         "existing.png",
         Afterwards::existing},
        {"an empty picture into a new file, which is removed",
         {"empty.lfl", "new.png"},
         1,
         empty_progress + "Error writing PNG file: it cannot hold a picture of 0 x 5 pixels\n",
         "new.png",
         Afterwards::absent},
        {"a missing input",
         {"missing.lfl", "existing.png"},
         1,
         "Error opening LFL file missing.lfl\n",
         "existing.png",
         Afterwards::existing},
    };
    const lfltest::Picture picture = small_picture();
    // The second argument goes with the command line: true for the files converted without -d,
    // false for plain.lfl, which is converted with it.
    const Bytes inverted = lfltest::make_lfl(picture, true);
    const Bytes existing(5000, 0xAB);
    for (const CliRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh folder, so that a file left by one row cannot pass for the output
        // of the next.
        TempDir dir;
        write_file(dir.file("in.lfl"), inverted);
        write_file(dir.file("pic.png"), inverted);
        write_file(dir.file("plain.lfl"), lfltest::make_lfl(picture, false));
        write_file(dir.file("empty.lfl"), lfltest::make_lfl(lfltest::LflLayout{0, 5}, {}));
        write_file(dir.file("existing.png"), existing);
        // ./folder/../pic.png can be followed only if folder exists; without it, the row would
        // test a missing path instead of the same file.
        std::filesystem::create_directory(std::filesystem::u8path(dir.file("folder")));
        // The arguments are relative names, so the program has to run inside the folder.
        const testsupport::InDirectory here(dir.path);
        const auto r = run_trovane(row.args);
        EXPECT_EQ(r.status, row.status);
        // Error messages are expected on standard output, after the banner, and standard error
        // stays empty even when the status is 1.
        EXPECT_EQ(r.output, kBanner + row.printed);
        EXPECT_EQ(r.errors, "");
        // Checked after every row, because two of them name pic.png as the output as well as the
        // input.
        EXPECT_EQ(describe_difference(inverted, read_file(dir.file("pic.png"))), "") << "the input changed";
        switch (row.afterwards) {
        case Afterwards::absent:
            EXPECT_FALSE(file_exists(dir.file(row.output))) << row.output;
            break;
        case Afterwards::png:
            expect_png_of(read_file(dir.file(row.output)), 16, 5, picture.pixels);
            break;
        case Afterwards::pcx:
            EXPECT_EQ(describe_difference(pcxtest::reference_pcx(picture.pixels, 16, 5),
                                          read_file(dir.file(row.output))),
                      "");
            break;
        case Afterwards::existing:
            EXPECT_EQ(describe_difference(existing, read_file(dir.file(row.output))), "");
            break;
        }
    }
}

TEST(PngCli, AFailedWriteIs255WithoutAMessage) {
    SKIP_WITHOUT_PNG();
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no full device, nor a file-size limit";
#else
    TempDir dir;
    const std::string in = testsupport::source_file("examples/sample.lfl");
    const std::string printed = kBanner + progress_line(12, in, 40, 128);
    std::error_code unsupported;
    // The link gives the full device a name ending in .png, which is what selects the PNG writer.
    // The form with an error code does not throw, so where links cannot be made this part is
    // passed over.
    std::filesystem::create_symlink("/dev/full", std::filesystem::u8path(dir.file("full.png")), unsupported);
    if (file_exists("/dev/full") && !unsupported) {
        const auto r = run_trovane({in, dir.file("full.png")});
        EXPECT_EQ(r.status, 255);
        // The progress line is still printed; the status alone tells that the file was not
        // written.
        EXPECT_EQ(r.output, printed);
        EXPECT_EQ(r.errors, "");
    }
    if (testsupport::limits_supported()) {
        // Random pixels make a PNG file of some 500 KB.
        write_file(dir.file("noise.lfl"), lfltest::make_lfl(lfltest::random_picture(1024, 1024, 2)));
        testsupport::Limits limits;
        // Far below the size of the file, so the writing starts well and fails part of the way
        // through, unlike on the full device, which takes nothing.
        limits.file_size = 100000;
        const auto r = run_trovane({dir.file("noise.lfl"), dir.file("out.png")}, limits);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.output, kBanner + progress_line(12, dir.file("noise.lfl"), 128, 1024));
        EXPECT_EQ(r.errors, "");
    }
#endif
}

// Four runs started together write two different pictures to one path. Whichever finishes last,
// the file must be one whole picture, and none of the runs may fail.
TEST(PngCli, ConversionsToOneOutputTakeTurns) {
    SKIP_WITHOUT_PNG();
    TempDir dir;
    const lfltest::Picture a = lfltest::sample_scene(), b = lfltest::random_picture(320, 200, 4);
    write_file(dir.file("a.lfl"), lfltest::make_lfl(a));
    write_file(dir.file("b.lfl"), lfltest::make_lfl(b));
    const std::string out = dir.file("c.png");
    // From the second round on, the runs also find the file left by the round before.
    for (int round = 0; round < 10; ++round) {
        const auto statuses = testsupport::run_trovane_together({{dir.file("a.lfl"), out},
                                                                 {dir.file("b.lfl"), out},
                                                                 {dir.file("a.lfl"), out},
                                                                 {dir.file("b.lfl"), out}});
        for (int status : statuses) EXPECT_EQ(status, 0) << "round " << round;
        const pngtest::PngFile png = pngtest::read_png(read_file(out));
        // A mixture of two files would show here, as a wrong CRC or as bytes after IEND.
        ASSERT_EQ(png.error, "") << "round " << round;
        // The order of the runs is not fixed, so either picture will do.
        EXPECT_TRUE(png.indices == a.pixels || png.indices == b.pixels) << "round " << round;
    }
}

}  // namespace
