// Writes the fuzzer's seed corpus into a folder: make_fuzz_corpus fuzz/corpus
#include <cstdio>
#include <random>
#include <string>

#include "tests/lfl_builder.h"
#include "tests/sample_scene.h"
#include "tests/test_support.h"

namespace {

lfltest::Picture noisy(std::uint16_t width, std::uint16_t height, unsigned seed) {
    lfltest::Picture p(width, height);
    std::mt19937 random(seed);
    for (unsigned x = 0; x < width; ++x)
        for (unsigned y = 0; y < height; ++y)
            p.at(x, y) =
                (x > 0 && random() % 2 == 0) ? p.at(x - 1, y) : static_cast<std::uint8_t>(random() % 16);
    return p;
}

// The first n bytes: a file cut short.
testsupport::Bytes cut(const testsupport::Bytes& bytes, std::size_t n) {
    return testsupport::Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_corpus DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    auto put = [&](const char* name, const testsupport::Bytes& bytes) {
        testsupport::write_file(dir + "/" + name, bytes);
    };

    put("scene-64x32", lfltest::make_lfl(lfltest::sample_scene(64, 32)));
    put("plain-16x5", lfltest::make_lfl(noisy(16, 5, 1), false));
    put("noisy-24x7", lfltest::make_lfl(noisy(24, 7, 2)));
    put("tall-8x300", lfltest::make_lfl(noisy(8, 300, 3)));
    put("one-row-136x1", lfltest::make_lfl(noisy(136, 1, 4)));
    // Series of single-pixel codes, in columns tall enough for the decoder
    // to take them many at a time.
    put("random-64x40", lfltest::make_lfl(lfltest::random_picture(64, 40, 6)));

    const testsupport::Bytes whole = lfltest::make_lfl(noisy(32, 20, 5));
    put("cut-32x20", cut(whole, whole.size() / 2));
    put("header-only", cut(whole, 12));

    lfltest::LflLayout layout;
    layout.stored_width = 40;
    layout.height = 9;
    layout.data_offset = 300;  // past the end
    put("offset-past-end", cut(lfltest::make_lfl(layout, {}), 20));
    layout.data_offset = 12;
    layout.stored_width = 19;
    put("long-counts",
        lfltest::make_lfl(layout, testsupport::Bytes{0x05, 0x00, 0x80, 0x00, 0x0A, 0xC8, 0x00}));
    return 0;
}
