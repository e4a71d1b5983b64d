// The converter as a program: arguments, files, printed lines, exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/lfl_builder.h"
#include "tests/pcx_reader.h"
#include "tests/test_support.h"

namespace {

using testsupport::Bytes;
using testsupport::file_exists;
using testsupport::kBanner;
using testsupport::progress_line;
using testsupport::read_file;
using testsupport::run_trovane;
using testsupport::TempDir;
using testsupport::write_file;

const std::string kUsage =
    "usage: trovane infile outfile [options]\n"
    "\n"
    "options: -d  (lfl file already decoded)\n";

// A picture whose pixels show whether the input was inverted or not.
lfltest::Picture small_picture() {
    lfltest::Picture p(16, 5);
    for (unsigned y = 0; y < 5; ++y)
        for (unsigned x = 0; x < 16; ++x) p.at(x, y) = static_cast<std::uint8_t>((x / 3 + y) % 16);
    return p;
}

// Runs the rest of a test in another working directory, and comes back.
struct InDirectory {
    std::string previous;
    explicit InDirectory(const std::string& path) : previous(std::filesystem::current_path().string()) {
        std::filesystem::current_path(path);
    }
    ~InDirectory() { std::filesystem::current_path(previous); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;
};

bool converts_to(const std::string& pcx_path, const lfltest::Picture& picture) {
    const auto pcx = pcxtest::read_pcx(read_file(pcx_path));
    return pcx.error.empty() && pcx.width == picture.width && pcx.height == picture.height &&
           pcx.pixels == picture.pixels;
}

TEST(Cli, TooFewArgumentsShowUsageAndTouchNoFile) {
    TempDir dir;
    const std::string existing = dir.file("existing.lfl");
    const Bytes content{1, 2, 3};
    write_file(existing, content);
    const std::vector<std::vector<std::string>> cases = {{}, {existing}, {dir.file("missing.lfl")}};
    for (const auto& args : cases) {
        const auto r = run_trovane(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, kBanner + kUsage);
        EXPECT_EQ(r.errors, "");
    }
    EXPECT_EQ(read_file(existing), content);
    EXPECT_FALSE(file_exists(dir.file("missing.lfl")));
}

TEST(Cli, ConvertsAnInvertedFile) {
    TempDir dir;
    const auto picture = small_picture();
    const std::string in = dir.file("in.lfl"), out = dir.file("out.pcx");
    write_file(in, lfltest::make_lfl(picture));
    const auto r = run_trovane({in, out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, kBanner + progress_line(12, in, 2, 5));
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(converts_to(out, picture));
}

TEST(Cli, OptionDIsRecognisedByItsFirstTwoCharactersAfterThePaths) {
    const struct {
        std::vector<std::string> options;
        bool already_decoded;
    } cases[] = {
        {{"-d"}, true},
        {{"-dx"}, true},
        {{"-decoded"}, true},
        {{"x", "-d"}, true},
        {{"-D", "y", "-d"}, true},
        {{"-d", "-d"}, true},
        {{"-D"}, false},
        {{"-"}, false},
        {{"d"}, false},
        {{"--d"}, false},
        {{"-x", "D"}, false},
        {{""}, false},
    };
    TempDir dir;
    const auto picture = small_picture();
    const std::string plain = dir.file("plain.lfl"), inverted = dir.file("inverted.lfl");
    write_file(plain, lfltest::make_lfl(picture, false));
    write_file(inverted, lfltest::make_lfl(picture, true));
    for (const auto& c : cases) {
        std::vector<std::string> args{c.already_decoded ? plain : inverted, dir.file("out.pcx")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = run_trovane(args);
        std::string described;
        for (const auto& o : c.options) described += "'" + o + "' ";
        EXPECT_EQ(r.status, 0) << described;
        EXPECT_TRUE(converts_to(dir.file("out.pcx"), picture)) << described;
    }
}

TEST(Cli, OptionBeforeThePathsIsTakenAsTheInput) {
    TempDir dir;
    const std::string would_be_output = dir.file("in.lfl");
    write_file(would_be_output, {9, 9});
    const InDirectory here(dir.path);
    const auto r = run_trovane({"-d", "in.lfl", "out.pcx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, kBanner + "Error opening LFL file -d\n");
    EXPECT_EQ(read_file(would_be_output), (Bytes{9, 9}));
    EXPECT_FALSE(file_exists(dir.file("out.pcx")));
}

TEST(Cli, InputThatCannotBeOpenedCreatesNoOutput) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
    const std::string cases[] = {dir.file("missing.lfl"), dir.file("folder"), dir.file("pipe"), "/dev/null",
                                 ""};
    for (const auto& in : cases) {
        const std::string out = dir.file("out.pcx");
        const auto r = run_trovane({in, out});
        EXPECT_EQ(r.status, 1) << in;
        EXPECT_EQ(r.output, kBanner + "Error opening LFL file " + in + "\n");
        EXPECT_FALSE(file_exists(out)) << in;
    }
}

TEST(Cli, OutputThatCannotBeOpened) {
    TempDir dir;
    const std::string in = dir.file("in.lfl");
    write_file(in, lfltest::make_lfl(small_picture()));
    const std::string cases[] = {dir.file("no/such/folder/out.pcx"), dir.path, ""};
    for (const auto& out : cases) {
        const auto r = run_trovane({in, out});
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_EQ(r.output, kBanner + "Error opening PCX file " + out + "\n");
    }
}

TEST(Cli, RefusesToWriteOverItsInput) {
    TempDir dir;
    const std::string in = dir.file("in.lfl");
    const Bytes content = lfltest::make_lfl(small_picture());
    write_file(in, content);
    ASSERT_EQ(link(in.c_str(), dir.file("hard.lfl").c_str()), 0);
    ASSERT_EQ(symlink(in.c_str(), dir.file("soft.lfl").c_str()), 0);
    const InDirectory here(dir.path);
    const std::string outputs[] = {in, "./in.lfl", dir.path + "//in.lfl", "hard.lfl", "soft.lfl"};
    for (const auto& out : outputs) {
        const auto r = run_trovane({"in.lfl", out});
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_EQ(r.output, kBanner + "Error opening PCX file " + out + " (it is the LFL file)\n");
        EXPECT_EQ(read_file(in), content) << out;
    }
}

TEST(Cli, FailedWriteEndsWith255AndNoMessage) {
    TempDir dir;
    const std::string in = dir.file("in.lfl");
    write_file(in, lfltest::make_lfl(small_picture()));
    const auto r = run_trovane({in, "/dev/full"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, kBanner + progress_line(12, in, 2, 5));
}

TEST(Cli, OddHeadersStillConvert) {
    TempDir dir;
    const std::string in = dir.file("in.lfl"), out = dir.file("out.pcx");
    const struct {
        const char* name;
        lfltest::LflLayout layout;
        std::size_t pcx_size;
    } cases[] = {
        // Width below 8: no columns, so just the header and the trailer.
        {"narrow", {7, 3, 12, true, 0}, 897},
        {"no rows", {64, 0, 12, true, 0}, 897},
        // Large values are printed unsigned; a data offset past the end reads as colour 0.
        {"large values", {4, 40000, 50000, true, 0}, 897},
        {"offset past the end", {16, 2, 65535, true, 0}, 128 + 2 * 2 + 769},
    };
    for (const auto& c : cases) {
        Bytes file = lfltest::make_lfl(c.layout, {});
        file.resize(12);
        write_file(in, file);
        const auto r = run_trovane({in, out});
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.output, kBanner + progress_line(c.layout.data_offset, in, c.layout.stored_width / 8,
                                                    c.layout.height))
            << c.name;
        const Bytes pcx = read_file(out);
        EXPECT_EQ(pcx.size(), c.pcx_size) << c.name;
        EXPECT_EQ(pcxtest::read_pcx(pcx).error, "") << c.name;
    }
}

TEST(Cli, ConvertsPicturesTallerThanTheFormatsRowMemory) {
    TempDir dir;
    lfltest::Picture picture(24, 700);
    for (unsigned y = 0; y < 700; ++y)
        for (unsigned x = 0; x < 24; ++x)
            picture.at(x, y) = static_cast<std::uint8_t>((y / 5 + (x > 10 ? 1 : 0)) % 16);
    const std::string in = dir.file("tall.lfl"), out = dir.file("tall.pcx");
    write_file(in, lfltest::make_lfl(picture));
    const auto r = run_trovane({in, out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, kBanner + progress_line(12, in, 3, 700));
    EXPECT_TRUE(converts_to(out, picture));
}

#ifndef TROVANE_SANITIZE  // a sanitizer's runtime needs more address space than the limit
TEST(Cli, PictureTooLargeForMemoryIsReported) {
    TempDir dir;
    const std::string in = dir.file("huge.lfl"), out = dir.file("huge.pcx");
    write_file(in, lfltest::make_lfl({65535, 65535, 12, true, 0}, {}));
    const auto r = run_trovane({in, out}, 256ull << 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, kBanner + progress_line(12, in, 8191, 65535) +
                            "Error allocating memory for a picture of 65528 x 65535 pixels\n");
}
#endif

TEST(Cli, ShippedSampleConvertsToItsScene) {
    TempDir dir;
    const std::string sample = std::string(TROVANE_SOURCE_DIR) + "/examples/sample.lfl";
    EXPECT_EQ(read_file(sample), lfltest::make_lfl(lfltest::sample_scene()));
    const auto r = run_trovane({sample, dir.file("sample.pcx")});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(converts_to(dir.file("sample.pcx"), lfltest::sample_scene()));
}

}  // namespace
