// Golden outputs: a few pictures whose PCX files must have the same bytes on
// every platform and with every compiler and C++ library. The inputs are
// made from integers alone, so that they too are the same everywhere; the
// input's hash is checked first, so that a change of fixture is told apart
// from a change of output.
#include <gtest/gtest.h>

#include "tests/golden_table.h"
#include "tests/lfl_builder.h"
#include "tests/reference_pcx.h"
#include "tests/sample_scene.h"
#include "tests/sha256.h"
#include "tests/strict_pcx_reader.h"
#include "tests/test_support.h"

namespace {

using goldentest::Golden;
using lfltest::Picture;
using testsupport::Bytes;

TEST(Golden, SameBytesOnEveryPlatform) {
    testsupport::TempDir dir;
    for (const Golden& g : goldentest::goldens()) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(testsupport::sha256_hex(g.lfl), g.lfl_sha256)
            << "the input is not the one the table was made for";
        const std::string in = dir.file("in.lfl"), out = dir.file("out.pcx");
        testsupport::write_file(in, g.lfl);
        std::vector<std::string> args{in, out};
        if (g.already_decoded) args.push_back("-d");
        const auto r = testsupport::run_trovane(args);
        ASSERT_EQ(r.status, 0);
        const Bytes pcx = testsupport::read_file(out);
        const Picture picture = lfltest::reference_decode(g.lfl, g.already_decoded);
        EXPECT_EQ(testsupport::describe_difference(
                      pcxtest::reference_pcx(picture.pixels, picture.width, picture.height), pcx),
                  "");
        EXPECT_EQ(testsupport::sha256_hex(pcx), g.pcx_sha256);
    }
}

}  // namespace

namespace {

TEST(Golden, ShippedSampleIsTheScene) {
    // examples/sample.lfl is what make_sample writes: the scene, stored inverted.
    const Bytes expected = lfltest::make_lfl(lfltest::sample_scene());
    EXPECT_EQ(testsupport::describe_difference(
                  expected, testsupport::read_file(testsupport::source_file("examples/sample.lfl"))),
              "");
}

}  // namespace
