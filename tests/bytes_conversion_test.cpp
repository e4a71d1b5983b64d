// The web page's conversion of bytes in memory against the program run on
// the same file: the same status, the same lines after the banner, the same
// PCX file byte for byte, and the pixels the PCX file holds.
#include "app/bytes_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/lfl_builder.h"
#include "tests/reference_pcx.h"
#include "tests/sample_scene.h"
#include "tests/test_support.h"

namespace {

using testsupport::Bytes;

struct Case {
    const char* what;
    Bytes file;
    bool already_decoded;
};

Bytes first_bytes(const Bytes& file, std::size_t count) {
    return Bytes(file.begin(), file.begin() + static_cast<long>(count));
}

std::vector<Case> cases() {
    const lfltest::Picture scene = lfltest::sample_scene(64, 40);
    const Bytes inverted = lfltest::make_lfl(scene);
    lfltest::LflLayout late;  // pixel data said to start past the end: it reads as colour 0
    late.stored_width = 16;
    late.height = 3;
    late.data_offset = 40;
    lfltest::LflLayout no_width;  // an empty picture
    no_width.height = 5;
    return {
        {"the scene, stored inverted", inverted, false},
        {"the scene, stored already decoded", lfltest::make_lfl(scene, false), true},
        {"a random picture", lfltest::make_lfl(lfltest::random_picture(24, 17, 7)), false},
        {"an empty file", {}, false},
        {"a header cut short", first_bytes(inverted, 5), false},
        {"data past the end", first_bytes(lfltest::make_lfl(late, {}), 12), false},
        {"no width", lfltest::make_lfl(no_width, {}), false},
    };
}

TEST(BytesConversion, GivesWhatTheProgramGivesForTheSameFile) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        testsupport::write_file(dir.file("in.lfl"), c.file);
        testsupport::RunResult run;
        {
            testsupport::InDirectory here(dir.path);
            std::vector<std::string> args{"in.lfl", "out.pcx"};
            if (c.already_decoded) args.push_back("-d");
            run = testsupport::run_trovane(args);
        }
        BytesConversion converted;
        convert_bytes(c.file.data(), c.file.size(), "in.lfl", c.already_decoded, converted);

        ASSERT_EQ(converted.status, run.status);
        ASSERT_EQ(run.output.compare(0, testsupport::kBanner.size(), testsupport::kBanner), 0);
        EXPECT_EQ(std::string(converted.lines.get(), converted.lines_size),
                  run.output.substr(testsupport::kBanner.size()));
        ASSERT_EQ(run.status, 0);
        const Bytes pcx(converted.pcx.get(), converted.pcx.get() + converted.pcx_size);
        EXPECT_EQ(testsupport::describe_difference(testsupport::read_file(dir.file("out.pcx")), pcx), "");

        // The pixels handed back are the ones the file holds, row by row past the stride.
        const lfltest::Picture expected = lfltest::reference_decode(c.file, c.already_decoded);
        ASSERT_EQ(converted.image.width, expected.width);
        ASSERT_EQ(converted.image.height, expected.height);
        for (unsigned y = 0; y < expected.height; ++y) {
            const Bytes row(row_pixels(converted.image, y), row_pixels(converted.image, y) + expected.width);
            const Bytes expected_row(expected.pixels.begin() + static_cast<long>(y) * expected.width,
                                     expected.pixels.begin() + static_cast<long>(y + 1) * expected.width);
            ASSERT_EQ(row, expected_row) << "row " << y;
        }
    }
}

TEST(BytesConversion, PrintsTheNameItIsGivenWhateverItHolds) {
    // The page's names come from the person's files and folders: never a path to open.
    const Bytes file = lfltest::make_lfl(lfltest::sample_scene(16, 4));
    BytesConversion converted;
    convert_bytes(file.data(), file.size(), "../folder/caf\xc3\xa9 %s.lfl", false, converted);
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(std::string(converted.lines.get(), converted.lines_size),
              testsupport::progress_line(12, "../folder/caf\xc3\xa9 %s.lfl", 2, 4));
}

TEST(BytesConversion, EachConversionStartsAfresh) {
    // One after another in one process, as the page's worker runs them: a
    // failed or larger conversion leaves nothing for the next.
    const Bytes large = lfltest::make_lfl(lfltest::random_picture(64, 64, 3));
    const Bytes small = lfltest::make_lfl(lfltest::sample_scene(8, 2));
    BytesConversion converted;
    convert_bytes(large.data(), large.size(), "large.lfl", false, converted);
    ASSERT_EQ(converted.status, 0);
    convert_bytes(small.data(), small.size(), "small.lfl", false, converted);
    EXPECT_EQ(converted.image.width, 8);
    EXPECT_EQ(converted.image.height, 2);
    EXPECT_EQ(std::string(converted.lines.get(), converted.lines_size),
              testsupport::progress_line(12, "small.lfl", 1, 2));
    const Bytes pcx(converted.pcx.get(), converted.pcx.get() + converted.pcx_size);
    const lfltest::Picture scene = lfltest::sample_scene(8, 2);
    EXPECT_EQ(testsupport::describe_difference(pcxtest::reference_pcx(scene.pixels, 8, 2), pcx), "");
}

#ifdef __EMSCRIPTEN__
TEST(BytesConversion, APictureTooLargeForTheModulesMemory) {
    // The module's memory stops at 2 GiB: the program's memory line, no
    // PCX file and no pixels.
    lfltest::LflLayout huge;
    huge.stored_width = 65535;
    huge.height = 65535;
    const Bytes file = lfltest::make_lfl(huge, {});
    BytesConversion converted;
    convert_bytes(file.data(), file.size(), "huge.lfl", false, converted);
    EXPECT_EQ(converted.status, 1);
    EXPECT_EQ(std::string(converted.lines.get(), converted.lines_size),
              testsupport::progress_line(12, "huge.lfl", 8191, 65535) +
                  "Error allocating memory for a picture of 65528 x 65535 pixels\n");
    EXPECT_EQ(converted.pcx, nullptr);
    EXPECT_EQ(converted.image.pixels, nullptr);
}
#endif

}  // namespace
