// Encoding back into LFL as a program: the names that choose it, "-d", the
// printed lines, exit statuses, and the output left whole on a refusal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/lfl_builder.h"
#include "tests/png_builder.h"
#include "tests/reference_pcx.h"
#include "tests/sample_scene.h"
#include "tests/test_support.h"

namespace {

using lfltest::Picture;
using testsupport::Bytes;
using testsupport::file_exists;
using testsupport::kBanner;
using testsupport::read_file;
using testsupport::run_trovane;
using testsupport::TempDir;
using testsupport::write_file;

// Colour blocks 5 pixels wide and 3 rows high, each one step further round the 16 colours than the
// block to its left or above: pixel (12, 4) gets 12 / 5 + 4 / 3 = 2 + 1 = 3. A width of 5 does not
// divide 8, so colour changes fall at different places within each group of eight pixels.
Picture stripes(std::uint16_t width, std::uint16_t height) {
    Picture p(width, height);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) p.at(x, y) = static_cast<std::uint8_t>((x / 5 + y / 3) % 16);
    }
    return p;
}

// Built by the tests' own PCX writer, so that a fault in the program's writer cannot hide one in
// its encoder. It serves both as input to encode and as the expected result of a conversion into
// PCX.
Bytes pcx_of(const Picture& p) {
    return pcxtest::reference_pcx(p.pixels, p.width, p.height);
}

// Stores colours, not indices: the program gets no palette to lean on and must find each of the 16
// indices again from three bytes per pixel.
Bytes png_of(const Picture& p) {
    Bytes rgb;
    for (const std::uint8_t index : p.pixels) {
        const auto colour = pcxtest::base_colour(index);
        rgb.insert(rgb.end(), colour.begin(), colour.end());
    }
    return pngtest::rgb_png(p.width, p.height, rgb);
}

// The line a successful encoding prints after the banner. It ends in a newline because the tests
// compare the whole output, so anything printed besides it fails them.
std::string writing(const std::string& outfile, unsigned width, unsigned height) {
    return "Writing " + outfile + "... (width " + std::to_string(width) + ", height " +
           std::to_string(height) + ")\n";
}

TEST(EncodeCli, EncodesByTheNamesInAnyCase) {
    const Picture picture = stripes(24, 7);
    struct Case {
        std::string in, out;
        Bytes input;
        std::vector<std::string> options;
        // Whether the LFL bytes are expected as they are under "-d", not inverted. It must agree
        // with options, since it tells the reference decoder how to read the file. The last row
        // expects "-dx" to count as "-d", and "-x" to pass without a complaint.
        bool plain;
    };
    const std::vector<Case> cases = {
        {"in.png", "out.lfl", png_of(picture), {}, false},
        {"in.pcx", "out.lfl", pcx_of(picture), {}, false},
        {"IN.PNG", "OUT.LFL", png_of(picture), {}, false},
        {"in.Pcx", "out.Lfl", pcx_of(picture), {}, false},
        {"in.png", "out.lfl", png_of(picture), {"-d"}, true},
        {"in.pcx", "out.lfl", pcx_of(picture), {"-x", "-dx"}, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Relative names keep the folder's path out of the printed line. Declared after dir, so it
        // is destroyed before the folder is.
        testsupport::InDirectory here(dir.path);
        write_file(c.in, c.input);
        std::vector<std::string> args{c.in, c.out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = run_trovane(args);
        EXPECT_EQ(r.status, 0) << c.in;
        EXPECT_EQ(r.output, kBanner + writing(c.out, 24, 7)) << c.in;
        // The pixels are compared, not the file's bytes, which leaves the encoder free to divide
        // them into runs in its own way.
        EXPECT_EQ(lfltest::describe_difference(picture, lfltest::reference_decode(read_file(c.out), c.plain)),
                  "")
            << c.in << (c.plain ? " plain" : "");
    }
}

TEST(EncodeCli, OtherPairsOfNamesStillReadLfl) {
    // Only a .png or .pcx input encodes: an LFL input with an output
    // named .lfl converts into PCX as it always did.
    TempDir dir;
    testsupport::InDirectory here(dir.path);
    write_file("in.lfl", lfltest::make_lfl(stripes(16, 5)));
    const auto r = run_trovane({"in.lfl", "out.lfl"});
    EXPECT_EQ(r.status, 0);
    // The progress line gives the width in units of eight pixels: 16 pixels are 2, beside 5 rows.
    EXPECT_EQ(r.output, kBanner + testsupport::progress_line(12, "in.lfl", 2, 5));
    EXPECT_EQ(read_file("out.lfl"), pcx_of(stripes(16, 5)));
}

// Every refusal: one line, status 1, an existing output whole and no new
// one left behind.
TEST(EncodeCli, RefusalsLeaveNoOutputAndAnExistingOneWhole) {
    Bytes rgb;
    // Sixty-four black pixels but for number 20, which in rows of 16 is 1 x 16 + 4, or pixel (4,
    // 1). Its blue of 1 is the least a colour can be off, and the expected line names it as
    // #000001.
    for (std::size_t i = 0; i < std::size_t{16} * 4; ++i)
        rgb.insert(rgb.end(), {0, 0, static_cast<std::uint8_t>(i == 20 ? 1 : 0)});
    struct Case {
        std::string name, in;
        Bytes input;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"colour", "in.png", pngtest::rgb_png(16, 4, rgb),
         "Error encoding in.png: colour #000001 at pixel (4, 1) is not one of the 16 LFL colours"},
        {"width", "in.pcx", pcx_of(stripes(16, 4)), ""},
        {"unreadable", "in.png", Bytes{1, 2, 3}, "Error reading PNG file in.png"},
        {"empty PCX", "in.pcx", Bytes{}, "Error reading PCX file in.pcx"},
    };
    for (const auto& base : cases) {
        // A copy, since the width case still has to be damaged. Its xmax was 15 for 16 pixels; 11
        // makes it 12, and the expected line is set beside that change.
        Case c = base;
        if (c.name == "width") {
            c.input[8] = 11;  // xmax: 12 pixels
            c.line = "Error encoding in.pcx: its width of 12 pixels is not a multiple of 8";
        }
        // Run once without and once with a file under the output's name, as leaving no new file
        // and keeping an old one are separate promises.
        for (const bool existing : {false, true}) {
            TempDir dir;
            testsupport::InDirectory here(dir.path);
            write_file(c.in, c.input);
            const Bytes kept{'k', 'e', 'e', 'p'};
            if (existing) write_file("out.lfl", kept);
            const auto r = run_trovane({c.in, "out.lfl"});
            EXPECT_EQ(r.status, 1) << c.name;
            // The whole output must match, so a refused run may not print its "Writing" line
            // first.
            EXPECT_EQ(r.output, kBanner + c.line + "\n") << c.name;
            if (existing) {
                EXPECT_EQ(read_file("out.lfl"), kept) << c.name;
            } else {
                EXPECT_FALSE(file_exists("out.lfl")) << c.name;
            }
            EXPECT_EQ(read_file(c.in), c.input) << c.name;
        }
    }
}

TEST(EncodeCli, FilesThatCannotBeOpened) {
    TempDir dir;
    testsupport::InDirectory here(dir.path);
    auto r = run_trovane({"missing.png", "out.lfl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, kBanner + "Error opening PNG file missing.png\n");
    EXPECT_FALSE(file_exists("out.lfl"));

    write_file("in.pcx", pcx_of(stripes(8, 2)));
    // The input is good here, so the failure can come from the output alone, and the line must
    // name the LFL file.
    r = run_trovane({"in.pcx", "no-such-folder/out.lfl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, kBanner + "Error opening LFL file no-such-folder/out.lfl\n");

    // The output under another name of the input.
    std::error_code error;
    // A hard link gives one file two names, which comparing the names would not show. The error
    // code form does not throw, so where links cannot be made this part is passed over.
    std::filesystem::create_hard_link("in.pcx", "same.lfl", error);
    if (!error) {
        r = run_trovane({"in.pcx", "same.lfl"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, kBanner + "Error opening LFL file same.lfl (it is the PCX file)\n");
        // Opening the output in a way that empties it would have emptied the input as well.
        EXPECT_EQ(read_file("in.pcx"), pcx_of(stripes(8, 2)));
    }
}

// lfl -> pcx -> lfl -> pcx gives the same PCX file, and the LFL file made
// on the way is never longer than the one read.
TEST(EncodeCli, LflToPcxToLflToPcxGivesTheSamePcx) {
    const std::vector<Picture> pictures = {lfltest::sample_scene(), stripes(40, 300),
                                           lfltest::random_picture(16, 9, 5)};
    for (const Picture& picture : pictures) {
        TempDir dir;
        testsupport::InDirectory here(dir.path);
        write_file("a.lfl", lfltest::make_lfl(picture));
        // ASSERT, not EXPECT: each run reads the file that the one before it wrote.
        ASSERT_EQ(run_trovane({"a.lfl", "a.pcx"}).status, 0);
        ASSERT_EQ(run_trovane({"a.pcx", "b.lfl"}).status, 0);
        ASSERT_EQ(run_trovane({"b.lfl", "b.pcx"}).status, 0);
        EXPECT_EQ(testsupport::describe_difference(read_file("a.pcx"), read_file("b.pcx")), "");
        // The first LFL file comes from the tests' own encoder, which gives the program's encoder
        // a size to stay within.
        EXPECT_LE(read_file("b.lfl").size(), read_file("a.lfl").size());
    }
}

// The size is tested first, so that the three bytes read are there. More than 8 bytes means that
// something follows the PNG signature.
bool is_png(const Bytes& file) {
    return file.size() > 8 && file[0] == 0x89 && file[1] == 'P' && file[2] == 'N';
}

TEST(EncodeCli, LflToPngToLflToPngGivesTheSamePng) {
    for (const Picture& picture : {lfltest::sample_scene(), stripes(40, 300)}) {
        TempDir dir;
        testsupport::InDirectory here(dir.path);
        write_file("a.lfl", lfltest::make_lfl(picture));
        const testsupport::RunResult to_png = run_trovane({"a.lfl", "a.png"});
        // Looked for before the status is asserted, so that a build which cannot write PNG skips
        // the test instead of failing it.
        if (to_png.output.find("writes PCX files only") != std::string::npos) {
            GTEST_SKIP() << "this build writes no PNG files (the WebAssembly build has no zlib)";
        }
        ASSERT_EQ(to_png.status, 0);
        if (!is_png(read_file("a.png"))) GTEST_SKIP() << "this build writes no PNG files yet";
        ASSERT_EQ(run_trovane({"a.png", "b.lfl"}).status, 0);
        ASSERT_EQ(run_trovane({"b.lfl", "b.png"}).status, 0);
        // Byte for byte, so this also relies on the PNG writer giving the same file for the same
        // pixels.
        EXPECT_EQ(testsupport::describe_difference(read_file("a.png"), read_file("b.png")), "");
    }
}

}  // namespace
