// Thumbnails for file managers: the size and the scale, the names hosts
// give, what counts as an LFL picture, and the program run as the hosts run
// it, quietly.
#include "app/thumbnail.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "png/png_writer.h"
#include "tests/lfl_builder.h"
#include "tests/sample_scene.h"
#include "tests/test_support.h"
#ifndef __EMSCRIPTEN__
#include "tests/png_checker.h"
#endif

namespace {

using testsupport::Bytes;
using testsupport::file_exists;
using testsupport::read_file;
using testsupport::run_trovane;
using testsupport::TempDir;
using testsupport::write_file;

// One of the two factors is 1 in every case, and a shrunk side is rounded up, so that no picture
// loses its last pixels or shrinks to nothing.
TEST(ThumbnailScale, GrowsOrShrinksByAWholeFactorWithinTheSize) {
    struct Case {
        std::uint32_t width, height;
        unsigned most;
        ThumbnailScale expected;
    };
    // The expected values are width, height, grow and shrink. For 320 within 128 the quotient 2.5
    // rounds up to a shrink of 3, and 320 / 3 rounds up to 107. For 320 within 1024 the quotient
    // 3.2 rounds down to a grow of 3, giving 960. For 65528 within 128 the shrink is 512, and the
    // single row stays 1 instead of becoming 0.
    const Case cases[] = {
        {320, 144, 128, {107, 48, 1, 3}},  // shrunk: 320 / 3 has a part step at the end
        {320, 144, 256, {160, 72, 1, 2}},
        {320, 144, 320, {320, 144, 1, 1}},  // just fits
        {320, 144, 1024, {960, 432, 3, 1}},
        {16, 5, 256, {256, 80, 16, 1}},
        {8, 300, 128, {3, 100, 1, 3}},      // the longer side decides
        {65528, 1, 128, {128, 1, 1, 512}},  // the widest: a row of 1 stays 1
        {8, 8, 1, {1, 1, 1, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " within " +
                     std::to_string(c.most));
        const ThumbnailScale s = thumbnail_scale(c.width, c.height, c.most);
        EXPECT_EQ(s.width, c.expected.width);
        EXPECT_EQ(s.height, c.expected.height);
        EXPECT_EQ(s.grow, c.expected.grow);
        EXPECT_EQ(s.shrink, c.expected.shrink);
        EXPECT_LE(std::max(s.width, s.height), c.most);
    }
}

TEST(ThumbnailSize, ADecimalFrom1To65535AndNothingElse) {
    // The zero in "0256" must not make the number octal, and 65535 is the last size accepted.
    const std::pair<const char*, unsigned> good[] = {{"1", 1}, {"128", 128}, {"0256", 256}, {"65535", 65535}};
    for (const auto& [text, value] : good) {
        unsigned size = 0;
        EXPECT_TRUE(parse_thumbnail_size(text, size)) << text;
        EXPECT_EQ(size, value) << text;
    }
    // 65536 is the first size too large. The 20-digit number is beyond 64 bits, so it shows that
    // an overflow is refused and not wrapped into range.
    for (const char* text : {"", "0", "-1", "+5", "12px", " 12", "65536", "99999999999999999999", "0x80"}) {
        // None of the texts stands for 7, so finding it afterwards shows that a refused text
        // leaves the caller's value alone.
        unsigned size = 7;
        EXPECT_FALSE(parse_thumbnail_size(text, size)) << text;
        EXPECT_EQ(size, 7u) << text;
    }
}

TEST(ThumbnailInput, AFileUriNamesItsLocalFileAndAnythingElseIsAPath) {
    // An empty host and localhost both mean this machine. Escapes are decoded with hex digits of
    // either case, even %2F into a slash, and a query or fragment is cut off. A name with another
    // scheme passes unchanged as a path.
    const std::pair<const char*, const char*> named[] = {
        {"/home/a/room.lfl", "/home/a/room.lfl"},
        {"room.lfl", "room.lfl"},
        {"file:///home/a/room.lfl", "/home/a/room.lfl"},
        {"file://localhost/home/a/room.lfl", "/home/a/room.lfl"},
        {"file:///home/a/my%20room%2Blight.lfl", "/home/a/my room+light.lfl"},
        {"file:///home/a/%E7%94%BB%e5%83%8F.lfl", "/home/a/画像.lfl"},
        {"file:///tmp/a%2Fb.lfl", "/tmp/a/b.lfl"},
        {"file:///tmp/room.lfl?x#y", "/tmp/room.lfl"},
        {"smb://server/room.lfl", "smb://server/room.lfl"},  // opens nothing
    };
    for (const auto& [name, expected] : named) {
        std::string path;
        EXPECT_TRUE(thumbnail_input_path(name, path)) << name;
        EXPECT_EQ(path, expected) << name;
    }
    // In order: another machine's file, two URIs without a path, an escape cut short, an escape
    // that is not hex, and an escaped zero byte, which would end a C string early.
    for (const char* name : {"file://server/room.lfl", "file://", "file://localhost", "file:///a%2",
                             "file:///a%zz", "file:///a%00b.lfl"}) {
        std::string path;
        EXPECT_FALSE(thumbnail_input_path(name, path)) << name;
    }
}

TEST(ThumbnailInput, APictureHasPixelsAndItsDataInTheFile) {
    struct Case {
        const char* name;
        LflHeader header;
        std::uint64_t file_size;
        bool picture;
    };
    // The header holds strips, rows and the data's offset; the file size follows. A strip is 8
    // pixels wide, so 16 strips by 8 rows make 1024 pixels, exactly what the 8 bytes from offset
    // 12 to 20 can cover at 128 each. A ninth row makes 1152 and is refused. An offset of 13 in a
    // file of 13 bytes leaves no data at all.
    const Case cases[] = {
        {"a picture", {40, 128, 12}, 2000, true},
        {"its data the last byte", {1, 1, 12}, 13, true},
        {"data at the end of the file", {1, 1, 13}, 13, false},
        {"data past the end", {40, 128, 5000}, 2000, false},
        {"data inside the header", {40, 128, 11}, 2000, false},
        {"no strip", {0, 128, 12}, 2000, false},
        {"no row", {40, 0, 12}, 2000, false},
        // 128 pixels a byte at most: 8 bytes cover 1024 pixels, no more.
        {"data that can just cover it", {16, 8, 12}, 20, true},
        {"more pixels than the data can cover", {16, 9, 12}, 20, false},
        {"the largest header in a small file", {8191, 65535, 12}, 4096, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_lfl_picture(c.header, c.file_size), c.picture) << c.name;
    }
}

// ---- The program as file managers run it ------------------------------------

#ifdef __EMSCRIPTEN__
TEST(ThumbnailCli, TheWebBuildWritesNone) {
    // The WebAssembly build has no zlib: no thumbnail, nor any PNG file.
    TempDir dir;
    write_file(dir.file("in.lfl"), lfltest::make_lfl(lfltest::sample_scene(64, 40)));
    auto r = run_trovane({dir.file("in.lfl"), dir.file("t.png"), "--thumbnail", "128"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_FALSE(file_exists(dir.file("t.png")));
    // Without --thumbnail the same input fails with the same status, but now the banner and the
    // reason are printed: only thumbnail requests are silent.
    r = run_trovane({dir.file("in.lfl"), dir.file("out.png")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, testsupport::kBanner + "Error writing PNG file " + dir.file("out.png") +
                            ": this build of trovane writes PCX files only\n");
    EXPECT_FALSE(file_exists(dir.file("out.png")));
}
#else

// The URI a host gives for a path: every byte outside the unreserved set
// and '/' escaped.
std::string file_uri(const std::string& path) {
    std::string uri = "file://";
    // Taken as unsigned because isalnum is undefined for negative values other than EOF, and so
    // that a byte above 127 prints as two hex digits, which the four-character buffer holds with
    // the percent sign and the null.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            uri += escape;
        }
    }
    return uri;
}

TEST(ThumbnailCli, WritesThePictureScaledQuietlyForEveryWayOfNamingIt) {
    TempDir dir;
    const lfltest::Picture picture = lfltest::sample_scene(320, 144);
    // The space, brackets and dollar sign must be taken literally when the path is given as it is,
    // and must survive escaping and decoding when it is given as a URI.
    const std::string in = dir.file("my room [1] $x.lfl");
    write_file(in, lfltest::make_lfl(picture));
    write_file(dir.file("plain.lfl"), lfltest::make_lfl(picture, false));
    struct Case {
        std::vector<std::string> args;
        std::uint32_t width, height, grow, shrink;
    };
    const Case cases[] = {
        {{in, dir.file("a.png"), "--thumbnail", "128"}, 107, 48, 1, 3},  // GNOME, Nemo, Xfce: %i %o %s
        {{file_uri(in), dir.file("a.png"), "--thumbnail", "256"}, 160, 72, 1, 2},  // %u
        {{"file://localhost" + file_uri(in).substr(7), dir.file("a.png"), "--thumbnail", "512"},
         320,
         144,
         1,
         1},
        {{in, dir.file("a.png"), "--thumbnail", "1024"}, 960, 432, 3, 1},
        {{dir.file("plain.lfl"), dir.file("a"), "--thumbnail", "128", "-d"},
         107,
         48,
         1,
         3},  // any output name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[3]);
#ifdef _WIN32
        // The hosts that give URIs are the free desktops' file managers; a
        // Windows path is no URI's path.
        if (c.args[0].compare(0, 7, "file://") == 0) continue;
#endif
        const auto r = run_trovane(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, "");
        const pngtest::PngFile png = pngtest::read_png(read_file(c.args[1]));
        // These checks end the test on failure, because the loops below index the pixels by the
        // expected width and height.
        ASSERT_EQ(png.error, "");
        ASSERT_EQ(png.width, c.width);
        ASSERT_EQ(png.height, c.height);
        EXPECT_EQ(png.bit_depth, 4u);
        // Differences are counted so that a bad picture gives one failure, not one for each pixel.
        // Each output pixel is compared with the first source pixel of its block: shrunk by 3,
        // column 106 reads 318; grown by 3, columns 0 to 2 all read 0.
        std::size_t differing = 0;
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x)
                differing += png.indices[std::size_t{y} * c.width + x] !=
                             picture.at(x * c.shrink / c.grow, y * c.shrink / c.grow);
        EXPECT_EQ(differing, 0u);
    }
}

TEST(ThumbnailCli, WhatIsNotAnLflPictureGetsNothingAndNoWord) {
    TempDir dir;
    const Bytes whole = lfltest::make_lfl(lfltest::sample_scene(64, 40));
    // The contents range from no bytes at all to a valid picture without its last byte. The header
    // alone is the first 12 bytes of that same picture.
    const std::pair<const char*, Bytes> files[] = {
        {"an empty file", {}},
        {"a header alone", Bytes(whole.begin(), whole.begin() + 12)},
        {"run codes cut short", Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size()) - 1)},
        {"pixel data past the end", lfltest::make_lfl(lfltest::LflLayout{64, 40, 60000}, {0x00})},
        {"no pixels", lfltest::make_lfl(lfltest::LflLayout{0, 40}, {0x10, 0x20})},
        {"the largest picture in a few bytes",
         lfltest::make_lfl(lfltest::LflLayout{65535, 65535}, Bytes(64, 0))},
        {"a PNG file named .lfl", Bytes{137, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'}},
    };
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        // Every case reuses the same two names, so the output must be absent each time; one left
        // by an earlier case would fail the later ones too.
        write_file(dir.file("in.lfl"), content);
        const auto r = run_trovane({dir.file("in.lfl"), dir.file("t.png"), "--thumbnail", "128"});
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, "");
        EXPECT_FALSE(file_exists(dir.file("t.png")));
    }
}

TEST(ThumbnailCli, ABadRequestGetsNothingAndNoWord) {
    TempDir dir;
    const std::string in = dir.file("in.lfl");
    write_file(in, lfltest::make_lfl(lfltest::sample_scene(64, 40)));
    // The folder's path is held as UTF-8, so u8path is used to read it as such on Windows.
    std::filesystem::create_directory(std::filesystem::u8path(dir.file("folder")));
    // The first three fail on the size: absent, zero and not a number. The others have a valid
    // size but an input that is missing, on another host, or a folder.
    const std::vector<std::string> requests[] = {
        {in, dir.file("t.png"), "--thumbnail"},
        {in, dir.file("t.png"), "--thumbnail", "0"},
        {in, dir.file("t.png"), "--thumbnail", "big"},
        {dir.file("missing.lfl"), dir.file("t.png"), "--thumbnail", "128"},
        {"file://elsewhere" + in, dir.file("t.png"), "--thumbnail", "128"},
        {dir.file("folder"), dir.file("t.png"), "--thumbnail", "128"},
    };
    for (const auto& args : requests) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const auto r = run_trovane(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, "");
        EXPECT_FALSE(file_exists(dir.file("t.png")));
    }
    // The input as its own thumbnail is refused, and left as it was.
    const Bytes before = read_file(in);
    const auto r = run_trovane({in, in, "--thumbnail", "128"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(read_file(in), before);
}
#endif

}  // namespace
