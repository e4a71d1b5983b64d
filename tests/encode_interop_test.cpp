// Pictures written by independent programs, encoded back into LFL: netpbm's
// ppmtopcx (four planes of 1 bit, and one of 8 bits), ImageMagick's convert
// (PCX and PNG) and Python's Pillow (PNG, indexed and RGB). Each LFL file
// must decode to the picture's pixels. A program that is not installed
// makes its test skip, saying which package brings it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lfl_builder.h"
#include "tests/other_programs.h"
#include "tests/reference_pcx.h"
#include "tests/sample_scene.h"
#include "tests/test_support.h"

namespace {

using lfltest::Picture;
using testsupport::answers;
using testsupport::Bytes;
using testsupport::other_program_missing;
using testsupport::run_program;
using testsupport::TempDir;

std::vector<Picture> pictures() {
    Picture colours(64, 16);
    for (unsigned y = 0; y < 16; ++y) {
        for (unsigned x = 0; x < 64; ++x) colours.at(x, y) = static_cast<std::uint8_t>((x / 4 + y) % 16);
    }
    return {lfltest::sample_scene(), colours, lfltest::sample_scene(24, 300)};
}

// A binary PPM of the picture, its levels spread over the full range as
// editors write them (level x 255 / 63, rounded).
Bytes ppm_of(const Picture& p) {
    const std::string header = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    Bytes out(header.begin(), header.end());
    for (const std::uint8_t index : p.pixels) {
        for (const std::uint8_t level4 : pcxtest::base_colour(index)) {
            out.push_back(static_cast<std::uint8_t>((level4 / 4u * 255 + 31) / 63));
        }
    }
    return out;
}

// Writes each picture as in.ppm, has the command (with {in} and {out} in
// its words) make out from it, encodes out into LFL and decodes that.
void check_writer(const std::vector<std::string>& command, const std::string& out_name) {
    TempDir dir;
    for (const Picture& picture : pictures()) {
        SCOPED_TRACE(std::to_string(picture.width) + " x " + std::to_string(picture.height));
        const std::string in = dir.file("in.ppm"), out = dir.file(out_name), lfl = dir.file("out.lfl");
        testsupport::write_file(in, ppm_of(picture));
        std::vector<std::string> argv;
        for (std::string word : command) {
            for (const auto& [name, path] :
                 {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}}) {
                const auto at = word.find(name);
                if (at != std::string::npos) word.replace(at, name.size(), path);
            }
            argv.push_back(word);
        }
        const auto made = run_program(argv);
        ASSERT_EQ(made.status, 0) << made.errors;
        const auto r = testsupport::run_trovane({out, lfl});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(lfltest::describe_difference(picture,
                                               lfltest::reference_decode(testsupport::read_file(lfl), false)),
                  "");
    }
}

TEST(InteropEncode, NetpbmPpmtopcx) {
    if (!answers({"ppmtopcx", "-version"}, "Netpbm")) {
        return other_program_missing("ppmtopcx not found: install Debian's netpbm to run this test");
    }
    check_writer({"sh", "-c", "ppmtopcx {in} > {out}"}, "four-planes.pcx");
    check_writer({"sh", "-c", "ppmtopcx -8bit {in} > {out}"}, "eight-bits.pcx");
}

TEST(InteropEncode, ImageMagickConvert) {
    if (!answers({"convert", "-version"}, "ImageMagick")) {
        return other_program_missing(
            "ImageMagick's convert not found: install Debian's imagemagick to run this test");
    }
    // A picture of many colours it writes as three planes of 8 bits, a kind
    // not read; one of few colours, when asked, as one plane of 8 bits.
    check_writer({"convert", "{in}", "-type", "Palette", "{out}"}, "magick.pcx");
    check_writer({"convert", "{in}", "{out}"}, "magick.png");
}

TEST(InteropEncode, PythonPillow) {
    // As it is, and indexed: a picture of at most 16 colours keeps them
    // exactly in an adaptive palette, in an order of Pillow's own.
    const char* rgb =
        "import sys\n"
        "from PIL import Image\n"
        "with Image.open(sys.argv[1]) as image:\n"
        "    image.save(sys.argv[2])\n";
    const char* indexed =
        "import sys\n"
        "from PIL import Image\n"
        "with Image.open(sys.argv[1]) as image:\n"
        "    image.convert('P', palette=Image.ADAPTIVE, colors=16).save(sys.argv[2])\n";
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        if (answers({python, "-c", "import PIL"})) {
            check_writer({python, "-c", rgb, "{in}", "{out}"}, "pillow-rgb.png");
            check_writer({python, "-c", indexed, "{in}", "{out}"}, "pillow-indexed.png");
            return;
        }
    }
    other_program_missing("Python's Pillow not found: install Debian's python3-pil to run this test");
}

}  // namespace
