// The PCX and PNG files the converter writes, opened by independent
// readers: netpbm's pcxtoppm and pngtopam, ImageMagick's convert and
// Python's Pillow. Each must show exactly the picture's colours, and the
// PNG readers its palette indices, palette and bit depth. A reader that is
// not installed makes its test skip, saying which package brings it.
#include <gtest/gtest.h>

#include <sstream>

#include "png/png_writer.h"
#include "tests/lfl_builder.h"
#include "tests/other_programs.h"
#include "tests/reference_pcx.h"
#include "tests/sample_scene.h"
#include "tests/strict_pcx_reader.h"
#include "tests/test_support.h"

namespace {

using lfltest::Bytes;
using lfltest::Picture;
using testsupport::answers;
using testsupport::other_program_missing;
using testsupport::run_program;
using testsupport::TempDir;

struct Sample {
    std::string name;
    Picture picture;
};

std::vector<Sample> samples() {
    std::vector<Sample> out;
    out.push_back({"shipped sample", lfltest::sample_scene()});
    Picture colours(64, 16);  // every colour in every row and column band
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 64; ++x) colours.at(x, y) = static_cast<std::uint8_t>((x / 4 + y) % 16);
    out.push_back({"all 16 colours", colours});
    Picture run63(64, 3);  // rows that end in a run of exactly 63
    // Pixel 0 has colour 15 and the other 63 have colour y + 1, at most 3, so the first pixel
    // cannot join the run after it. A PCX count has six bits, which makes 63 the longest run.
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 64; ++x) run63.at(x, y) = static_cast<std::uint8_t>(x == 0 ? 15 : y + 1);
    out.push_back({"rows ending in a run of 63", run63});
    Picture long_runs(200, 16);  // 63 + 63 + 63 + 11
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 200; ++x) long_runs.at(x, y) = static_cast<std::uint8_t>(y);
    out.push_back({"rows of runs longer than 63", long_runs});
    Picture one_row(320, 1);
    for (unsigned x = 0; x < 320; ++x) one_row.at(x, 0) = static_cast<std::uint8_t>(x / 20);
    out.push_back({"height 1", one_row});
    out.push_back({"height 128", lfltest::sample_scene(96, 128)});
    out.push_back({"tall, 700 rows", lfltest::sample_scene(24, 700)});
    return out;
}

// When error is not empty the other fields are not to be relied on, so check_reader tests it
// before it compares anything.
struct Rgb {
    std::string error;
    unsigned width = 0, height = 0;
    std::string pixels;  // red, green, blue bytes
};

// Parses a binary PPM (P6) with a maximum value of 255.
Rgb parse_ppm(const std::string& text) {
    Rgb rgb;
    std::istringstream in(text);
    std::string magic;
    unsigned maxval = 0;
    in >> magic >> rgb.width >> rgb.height >> maxval;
    // Reading the numbers leaves the stream on the one whitespace byte after the maximum value;
    // get() takes it, so that tellg() below gives the first pixel byte. A header that breaks off
    // early leaves maxval at 0 and is refused here. The pixels are cut out with substr because >>
    // would skip bytes such as 0x0A or 0x20.
    if (magic != "P6" || maxval != 255 || in.get() == EOF) {
        rgb.error = "not an 8-bit binary PPM: " + text.substr(0, 40);
        return rgb;
    }
    rgb.pixels = text.substr(static_cast<std::size_t>(in.tellg()));
    return rgb;
}

// Three bytes for each palette index, in the order of the picture's pixels, to match the layout of
// P6 data: a 64 x 3 picture gives 576 bytes.
std::string expected_rgb(const Picture& p) {
    std::string out;
    for (std::uint8_t index : p.pixels) {
        for (std::uint8_t level : pcxtest::base_colour(index)) out.push_back(static_cast<char>(level));
    }
    return out;
}

// Converts each sample and shows its PCX file, or its PNG file, to a
// reader, which prints a PPM.
void check_reader(const std::vector<std::string>& command_before_file,
                  const std::vector<std::string>& command_after_file, const char* output = "out.pcx") {
    // One directory serves all samples, each overwriting the files of the one before. A failed
    // ASSERT returns from this function alone: the remaining samples are not tried, but the
    // calling test goes on.
    TempDir dir;
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        const std::string lfl = dir.file("in.lfl"), pcx = dir.file(output);
        testsupport::write_file(lfl, lfltest::make_lfl(s.picture));
        ASSERT_EQ(testsupport::run_trovane({lfl, pcx}).status, 0);
        std::vector<std::string> argv(command_before_file);
        argv.push_back(pcx);
        argv.insert(argv.end(), command_after_file.begin(), command_after_file.end());
        const auto r = run_program(argv);
        ASSERT_EQ(r.status, 0) << r.errors;
        const Rgb rgb = parse_ppm(r.output);
        ASSERT_EQ(rgb.error, "");
        EXPECT_EQ(rgb.width, s.picture.width);
        EXPECT_EQ(rgb.height, s.picture.height);
        const std::string expected = expected_rgb(s.picture);
        // The sizes must agree before the loop, which indexes rgb.pixels up to expected.size().
        ASSERT_EQ(rgb.pixels.size(), expected.size());
        std::size_t differing = 0, first = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Every wrong byte is counted, but only the position of the first is kept. At width
            // 64, byte 200 belongs to pixel 66, reported as x 2, y 1.
            if (rgb.pixels[i] != expected[i] && differing++ == 0) first = i;
        }
        EXPECT_EQ(differing, 0u) << "first at pixel " << first / 3 << " (x " << first / 3 % s.picture.width
                                 << ", y " << first / 3 / s.picture.width << ")";
    }
}

TEST(Interop, NetpbmPcxtoppm) {
    if (!answers({"pcxtoppm", "-version"}, "Netpbm")) {
        return other_program_missing("pcxtoppm not found: install Debian's netpbm to run this test");
    }
    check_reader({"pcxtoppm"}, {});
}

// GTEST_SKIP returns from the function it stands in, so this is a macro: inside a helper function
// it would end only the helper, and the test would run on.
#define SKIP_WITHOUT_PNG() \
    if (!png_writer_available()) GTEST_SKIP() << "this build has no zlib, and writes no PNG files"

TEST(Interop, NetpbmPngtopam) {
    SKIP_WITHOUT_PNG();
    if (!answers({"pngtopam", "-version"}, "Netpbm")) {
        return other_program_missing("pngtopam not found: install Debian's netpbm to run this test");
    }
    check_reader({"pngtopam"}, {}, "out.png");
}

TEST(Interop, ImageMagickConvert) {
    if (!answers({"convert", "-version"}, "ImageMagick")) {
        return other_program_missing(
            "ImageMagick's convert not found: install Debian's imagemagick to run this test");
    }
    // The depth of 8 gives the maximum value of 255 that parse_ppm demands, and ppm:- sends the
    // picture to standard output.
    check_reader({"convert"}, {"-depth", "8", "ppm:-"});
}

TEST(Interop, ImageMagickConvertAndIdentifyPng) {
    SKIP_WITHOUT_PNG();
    if (!answers({"convert", "-version"}, "ImageMagick")) {
        return other_program_missing(
            "ImageMagick's convert not found: install Debian's imagemagick to run this test");
    }
    check_reader({"convert"}, {"-depth", "8", "ppm:-"}, "out.png");
    // The file as stored: bit depth 4, a palette.
    TempDir dir;
    // check_reader compares colours only, so it would also accept a PNG stored as true colour or
    // with 8-bit indices. identify reports the stored form, where colour type 3 means indexed.
    testsupport::write_file(dir.file("in.lfl"), lfltest::make_lfl(lfltest::sample_scene()));
    ASSERT_EQ(testsupport::run_trovane({dir.file("in.lfl"), dir.file("out.png")}).status, 0);
    const auto r =
        run_program({"identify", "-format", "%[png:IHDR.bit-depth-orig] %[png:IHDR.color-type-orig]",
                     dir.file("out.png")});
    EXPECT_EQ(r.output, "4 3");
}

TEST(Interop, PythonPillow) {
    // Debian's python3-pil belongs to Debian's own Python, which need not be
    // the first python3 on the PATH.
    const char* script =
        "import sys\n"
        "from PIL import Image\n"
        "with Image.open(sys.argv[1]) as image:\n"
        "    rgb = image.convert('RGB')\n"
        "    sys.stdout.buffer.write(b'P6\\n%d %d\\n255\\n' % rgb.size + rgb.tobytes())\n";
    // The first Python that can import PIL runs the whole check and ends the test; the call after
    // the loop is reached only when neither can.
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        if (answers({python, "-c", "import PIL"})) {
            check_reader({python, "-c", script}, {});
            return;
        }
    }
    other_program_missing("Python's Pillow not found: install Debian's python3-pil to run this test");
}

TEST(Interop, PythonPillowPngIndicesAndPalette) {
    SKIP_WITHOUT_PNG();
    // The indices as they are stored, the palette's entries and the bits
    // of each index, as Pillow reads them.
    const char* script =
        "import sys\n"
        "from PIL import Image\n"
        "with Image.open(sys.argv[1]) as image:\n"
        "    assert image.mode == 'P', image.mode\n"
        "    rawmode = image.tile[0][3] if isinstance(image.tile[0][3], str) else image.tile[0][3][0]\n"
        "    bits = {'P;1': 1, 'P;2': 2, 'P;4': 4, 'P': 8}[rawmode]\n"
        "    palette = image.getpalette()\n"
        "    sys.stdout.buffer.write(bytes([bits, len(palette) // 3 - 1]) + bytes(palette) + "
        "image.tobytes())\n";
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        if (!answers({python, "-c", "import PIL"})) continue;
        TempDir dir;
        for (const Sample& s : samples()) {
            SCOPED_TRACE(s.name);
            testsupport::write_file(dir.file("in.lfl"), lfltest::make_lfl(s.picture));
            ASSERT_EQ(testsupport::run_trovane({dir.file("in.lfl"), dir.file("out.png")}).status, 0);
            const auto r = run_program({python, "-c", script, dir.file("out.png")});
            // The script's assert on the mode, or a raw mode outside its table, raises an
            // exception; Python then exits with a non-zero status and its traceback is shown from
            // r.errors.
            ASSERT_EQ(r.status, 0) << r.errors;
            // The script prints the bit depth, then the number of palette entries less one, so 4
            // and 15 stand for 4 bits and 16 entries. The 16 x 3 = 48 palette bytes follow, then
            // one byte for each pixel.
            std::string expected = {4, 15};
            for (unsigned i = 0; i < 16; ++i)
                for (std::uint8_t level : pcxtest::base_colour(i))
                    expected.push_back(static_cast<char>(level));
            expected.append(s.picture.pixels.begin(), s.picture.pixels.end());
            EXPECT_EQ(r.output.substr(0, 2 + 48), expected.substr(0, 2 + 48)) << "bit depth, palette";
            // Compared as a bool, so that a mismatch does not print the whole picture. The first
            // 50 bytes have their own check above, which tells a wrong depth or palette apart from
            // wrong indices.
            EXPECT_TRUE(r.output == expected) << "indices";
        }
        return;
    }
    other_program_missing("Python's Pillow not found: install Debian's python3-pil to run this test");
}

}  // namespace
