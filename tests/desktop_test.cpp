// LFL pictures in other tools, as those tools use the files the program
// installs: the MIME type by shared-mime-info's own database tool, the
// thumbnailer's Exec line expanded as file managers expand it, the
// ImageMagick delegate run by ImageMagick, and the palettes for editors.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sstream>

#include "tests/lfl_builder.h"
#include "tests/reference_pcx.h"
#include "tests/sample_scene.h"
#include "tests/test_support.h"
#ifndef __EMSCRIPTEN__
#include "tests/png_checker.h"
#endif

namespace {

using testsupport::Bytes;
using testsupport::file_exists;
using testsupport::read_file;
using testsupport::run_program;
using testsupport::source_file;
using testsupport::TempDir;
using testsupport::write_file;

// Built from the whole byte range, so the text keeps any NUL and has exactly the length of the
// file.
std::string text_of(const std::string& path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// The value of key in a desktop entry's text, or "".
std::string entry_value(const std::string& text, const std::string& key) {
    // The key must start the line and be followed directly by "=", so "Exec" does not match a
    // "TryExec=" line. For "MimeType", 8 characters, the value starts at position 9. The first
    // match wins whatever group it stands in, and a key with an empty value gives the same "" as a
    // missing key.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    }
    return "";
}

// CI sets TROVANE_REQUIRE_READERS, so that a tool it installed cannot go
// missing unnoticed.
void tool_missing(const std::string& message) {
    // FAIL and GTEST_SKIP return only from this function, and only from one that gives void.
    // Callers therefore write "return tool_missing(...)" to end the test itself. With the variable
    // set, FAIL returns before the skip is reached.
    if (std::getenv("TROVANE_REQUIRE_READERS") != nullptr) {
        FAIL() << message;
    }
    GTEST_SKIP() << message;
}

// A macro and not a function, because GTEST_SKIP must return from the test body that uses it.
#define SKIP_UNLESS_RUN_BY_PATH()     \
    if (!testsupport::runs_by_path()) \
    GTEST_SKIP() << "other programs cannot start this build's converter (Windows, Node or an emulator)"

// ---- The MIME type and the thumbnailer -------------------------------------

TEST(Desktop, TheMimeTypeIsFoundByNameAndTheThumbnailerAndViewerTakeIt) {
    SKIP_UNLESS_RUN_BY_PATH();
    // A version query stands for the presence of the tool: any status but 0 counts as missing.
    if (run_program({"update-mime-database", "-v"}).status != 0) {
        return tool_missing("update-mime-database not found: install Debian's shared-mime-info");
    }
    TempDir dir;
    // The tool reads the packages folder under the directory it is given and writes its results
    // beside it, so this database lives wholly in the temporary directory and the system's own is
    // not touched.
    std::filesystem::create_directories(std::filesystem::u8path(dir.file("mime/packages")));
    write_file(dir.file("mime/packages/trovane.xml"),
               read_file(source_file("tools/freedesktop/trovane.xml")));
    const auto r = run_program({"update-mime-database", dir.file("mime")});
    ASSERT_EQ(r.status, 0) << r.errors;
    // A glob, matched in any letter case: shared-mime-info's default.
    const std::string globs = text_of(dir.file("mime/globs2"));
    // A globs2 line is weight:type:glob, with optional flags after a further colon. The search
    // starts at the colon after the weight, so any weight passes, and the newline straight after
    // the glob rules out flags.
    EXPECT_NE(globs.find(":image/x-lfl:*.lfl\n"), std::string::npos) << globs;
    EXPECT_EQ(globs.find(":cs"), std::string::npos) << globs;
    const std::string thumbnailer = text_of(source_file("tools/freedesktop/trovane.thumbnailer"));
    const std::string viewer = text_of(source_file("tools/freedesktop/trovane-view.desktop"));
    // The comparison is exact, closing semicolon included, so a second type added to either entry
    // has to be added here too.
    EXPECT_EQ(entry_value(thumbnailer, "MimeType"), "image/x-lfl;");
    EXPECT_EQ(entry_value(viewer, "MimeType"), "image/x-lfl;");
}

// The thumbnailer's Exec line, expanded as GNOME, Nemo, Xfce's tumbler and
// KDE expand it: %i the path, %u its file:// URI, %o the output, %s the
// size, each one word; the program itself started as the tests start it.
std::vector<std::string> expand_exec(const std::string& exec, const std::string& path, const std::string& uri,
                                     const std::string& output, unsigned size) {
    // The line is split at white space before anything is put in, so a path with spaces stays one
    // argument. Only a word that is exactly a field code is replaced; quotes in the line are not
    // interpreted.
    std::vector<std::string> words;
    std::istringstream in(exec);
    for (std::string word; in >> word;) {
        if (word == "%i")
            word = path;
        else if (word == "%u")
            word = uri;
        else if (word == "%o")
            word = output;
        else if (word == "%s")
            word = std::to_string(size);
        words.push_back(word);
    }
    return words;
}

TEST(Desktop, TheThumbnailerRunsAsHostsRunIt) {
    SKIP_UNLESS_RUN_BY_PATH();
    const std::string exec =
        entry_value(text_of(source_file("tools/freedesktop/trovane.thumbnailer")), "Exec");
    // A trial expansion with dummy values, only to check the line's shape. A missing Exec line
    // expands to no words, and the size check then stops the test before words[0] is read.
    const std::vector<std::string> words = expand_exec(exec, "IN", "IN", "OUT", 1);
    ASSERT_GE(words.size(), 3u);
    ASSERT_EQ(words[0], "trovane");
    TempDir dir;
    const lfltest::Picture picture = lfltest::sample_scene(320, 144);
    // The name holds a space, quotes, a dollar sign and brackets, which the URI below gives as
    // %20, %22, %24, %28 and %29. The directory's own path goes into the URI unescaped, so it must
    // need no escaping.
    const std::string in = dir.file("Room 1 \"$(x)\".lfl");
    write_file(in, lfltest::make_lfl(picture));
    const std::string uri = "file://" + dir.path + "/Room%201%20%22%24%28x%29%22.lfl";
    for (unsigned size : {128u, 256u, 512u, 1024u}) {
        for (const std::string& form : {exec, std::string("trovane %u %o --thumbnail %s")}) {
            SCOPED_TRACE(form + " at " + std::to_string(size));
            const std::string out =
                dir.file("thumbnail-" + std::to_string(size));  // hosts' names need no .png
            std::vector<std::string> args = expand_exec(form, in, uri, out, size);
            // run_trovane supplies the program, so the leading "trovane" word is dropped.
            args.erase(args.begin());
            const auto r = testsupport::run_trovane(args);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.output + r.errors, "");
#ifndef __EMSCRIPTEN__
            const pngtest::PngFile png = pngtest::read_png(read_file(out));
            ASSERT_EQ(png.error, "");
            EXPECT_LE(std::max(png.width, png.height), size);
            // Cross-multiplied, so exact proportions give 0; one pixel of height is worth 320 and
            // one of width 144. At size 128 the ideal height is 57.6: 58 gives 18432 - 18560 =
            // -128 and passes, while 59 gives -448 and fails. The signed casts let the difference
            // go below zero.
            const long long skew =
                static_cast<long long>(png.width) * 144 - static_cast<long long>(png.height) * 320;
            EXPECT_LE(std::llabs(skew), 320) << "the picture's proportions, within a pixel";
#endif
        }
    }
}

TEST(Desktop, TheViewerHandsAPngFileOfThePictureToTheDesktop) {
    SKIP_UNLESS_RUN_BY_PATH();
#ifndef __EMSCRIPTEN__
    // xdg-open stands in for the desktop here: it keeps the name it was given.
    TempDir dir;
    // The script writes its first argument, without a newline, to "opened" in its own folder, so
    // the file's text is exactly the path it was given.
    write_file(dir.file("xdg-open"), [] {
        const std::string script = "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened\"\n";
        return Bytes(script.begin(), script.end());
    }());
    // Without the execute permission the search along PATH would pass this script over.
    std::filesystem::permissions(std::filesystem::u8path(dir.file("xdg-open")),
                                 std::filesystem::perms::owner_all);
    const lfltest::Picture picture = lfltest::sample_scene(64, 40);
    write_file(dir.file("-my room.lfl"), lfltest::make_lfl(picture));
    const std::string program = TROVANE_PATH;
    const std::string path =
        "PATH=" + dir.path + ":" + program.substr(0, program.rfind('/')) + ":/usr/bin:/bin";
    const std::string viewer = source_file("tools/freedesktop/trovane-view");
    const auto r = run_program({"env", path, "TMPDIR=" + dir.path, "sh", viewer, dir.file("-my room.lfl")});
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output + r.errors, "");
    const std::string opened = text_of(dir.file("opened"));
    // Only the end is compared, since the folder is the viewer script's choice. The base name must
    // survive, leading dash and space included, with .lfl turned into .png.
    EXPECT_EQ(opened.substr(opened.size() - std::string("/-my room.png").size()), "/-my room.png");
    // Read after the viewer script has ended, so the PNG file has to outlive it.
    const pngtest::PngFile png = pngtest::read_png(read_file(opened));
    EXPECT_EQ(png.error, "");
    EXPECT_EQ(png.indices, picture.pixels);
    // A file that cannot be read is reported, and nothing is opened.
    std::filesystem::remove(std::filesystem::u8path(dir.file("opened")));
    const auto failed =
        run_program({"env", path, "TMPDIR=" + dir.path, "sh", viewer, dir.file("missing.lfl")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.errors.find("Error opening LFL file"), std::string::npos) << failed.errors;
    // This holds only because the first run's "opened" was removed before the second run.
    EXPECT_FALSE(file_exists(dir.file("opened")));
#endif
}

// ---- ImageMagick -----------------------------------------------------------------

// Runs an ImageMagick tool with the delegate's folder on its configure path
// and the built converter first on the PATH.
testsupport::RunResult run_magick(const std::vector<std::string>& command) {
    const std::string program = TROVANE_PATH;
    const std::string folder = program.substr(0, program.rfind('/'));
    const char* path = std::getenv("PATH");
    // The caller's PATH is kept behind the converter's folder, so ImageMagick is still found where
    // the test's own check found it. Going through env confines both settings to the child
    // process.
    std::vector<std::string> argv = {"env",
                                     "PATH=" + folder + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
                                     "MAGICK_CONFIGURE_PATH=" + source_file("tools/imagemagick")};
    argv.insert(argv.end(), command.begin(), command.end());
    return run_program(argv);
}

TEST(Desktop, ImageMagickReadsLflPicturesThroughTheDelegate) {
    SKIP_UNLESS_RUN_BY_PATH();
    // The output decides, not the status, because other programs are called convert too, such as
    // the one in Windows.
    if (run_program({"convert", "-version"}).output.find("ImageMagick") == std::string::npos) {
        return tool_missing("ImageMagick's convert not found: install Debian's imagemagick");
    }
    TempDir dir;
    const lfltest::Picture picture = lfltest::sample_scene(320, 144);
    const Bytes lfl = lfltest::make_lfl(picture);
    std::string expected;
    // Three bytes a pixel in row order, as in the body of a binary PPM file: 320 * 144 * 3 =
    // 138240 bytes.
    for (std::uint8_t index : picture.pixels)
        for (std::uint8_t level : pcxtest::base_colour(index)) expected.push_back(static_cast<char>(level));
    // Names that a shell would take apart, or run, if they reached one unquoted.
    const char* names[] = {"room.lfl",
                           "ROOM.LFL",
                           "my room.lfl",
                           "a\"b.lfl",
                           "x$(touch made-by-name).lfl",
                           "y`touch made-by-name`.lfl",
                           "z\"; touch made-by-name; \".lfl",
                           "q'r.lfl"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // The same bytes go under each name, so a difference between rounds can only come from the
        // name.
        write_file(dir.file(name), lfl);
        const auto identified = run_magick({"identify", "-format", "%w %h", dir.file(name)});
        EXPECT_EQ(identified.status, 0) << identified.errors;
        EXPECT_EQ(identified.output, "320 144");
        const auto converted = run_magick({"convert", dir.file(name), "-depth", "8", "ppm:-"});
        ASSERT_EQ(converted.status, 0) << converted.errors;
        const std::string header = "P6\n320 144\n255\n";
        EXPECT_EQ(converted.output.substr(0, header.size()), header);
        // The size is tested first because substr throws when its start lies past the end. A plain
        // truth check also keeps the binary pixels out of the failure message.
        EXPECT_TRUE(converted.output.size() > header.size() &&
                    converted.output.substr(header.size()) == expected)
            << "the picture's colours";
    }
    // A touch run from one of the names would create its file in the current directory of whatever
    // ran it, so both the pictures' folder and the test's own directory are checked.
    EXPECT_FALSE(file_exists(dir.file("made-by-name")));
    EXPECT_FALSE(file_exists("made-by-name"));
    // convert room.lfl room.png, as the README gives it.
    const auto r = run_magick({"convert", dir.file("room.lfl"), dir.file("room.png")});
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output, "");
    EXPECT_TRUE(file_exists(dir.file("room.png")));
}

// ---- The palettes ------------------------------------------------------------------

std::string expected_lines(const char* format, const char* end) {
    std::string out;
    for (unsigned i = 0; i < 16; ++i) {
        const auto rgb = pcxtest::base_colour(i);
        char line[64];
        // The index is passed for each format, though only the GIMP one prints it; printf
        // functions ignore surplus arguments. The longest line, "255 255 255", a tab and "Index
        // 15", is 20 characters and fits the buffer easily.
        std::snprintf(line, sizeof line, format, rgb[0], rgb[1], rgb[2], i);
        out += line;
        out += end;
    }
    return out;
}

TEST(Palettes, EachEditorsFormatHoldsThePcxColours) {
    const std::string folder = TROVANE_PALETTE_DIR;
    if (folder.empty()) GTEST_SKIP() << "this build makes no palettes";
    EXPECT_EQ(text_of(folder + "/trovane.gpl"), "GIMP Palette\nName: trovane LFL\nColumns: 16\n#\n" +
                                                    expected_lines("%3u %3u %3u\tIndex %u", "\n"));
    // Line ends are part of the comparison: this format must have CR LF on each line, the GIMP one
    // a bare newline.
    EXPECT_EQ(text_of(folder + "/trovane.pal"),
              "JASC-PAL\r\n0100\r\n16\r\n" + expected_lines("%u %u %u", "\r\n"));
    const Bytes act = read_file(folder + "/trovane.act");
    // 256 entries of 3 bytes make 768, and 4 closing bytes make 772. An assertion, since the
    // checks below index into the data.
    ASSERT_EQ(act.size(), 772u);
    for (unsigned i = 0; i < 256; ++i) {
        // Colours fill entries 0 to 15, bytes 0 to 47; the entries from 16 on must be zero.
        const auto rgb = i < 16 ? pcxtest::base_colour(i) : std::array<std::uint8_t, 3>{};
        EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), act.begin() + static_cast<std::ptrdiff_t>(i) * 3))
            << "entry " << i;
    }
    // Two 16-bit numbers, high byte first: 0x0010 is the count of 16, and 0xFFFF stands for no
    // transparent entry.
    EXPECT_EQ(Bytes(act.end() - 4, act.end()), (Bytes{0, 16, 0xFF, 0xFF})) << "16 colours, none transparent";
}

}  // namespace
