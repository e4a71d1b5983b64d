// The conversion that the program runs once both files are open, called in
// the test's own process: header, progress line, store, decode and write.
#include "app/conversion.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/lfl_builder.h"
#include "tests/pcx_reader.h"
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

}  // namespace
