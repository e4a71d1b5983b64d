#include "bench/bench_pictures.h"

#include <cstdint>
#include <random>

namespace benchpictures {

namespace {

using lfltest::Picture;

// Each row on its own: runs of 2 to 16 pixels, each of a colour other than
// the run before it, and now and then a lone pixel.
Picture short_runs(std::uint16_t width, std::uint16_t height, unsigned seed) {
    std::mt19937 random(seed);
    Picture p(width, height);
    for (unsigned y = 0; y < height; ++y) {
        std::uint8_t colour = 0;
        for (unsigned x = 0; x < width;) {
            const unsigned n = random() % 20 == 0 ? 1 : 2 + random() % 15;
            colour = static_cast<std::uint8_t>((colour + 1 + random() % 15) % 16);
            for (unsigned i = 0; i < n && x < width; ++i, ++x) p.at(x, y) = colour;
        }
    }
    return p;
}

// A smooth field of light over the picture, dithered with a 4 x 4 Bayer
// matrix between neighbouring colours of a ramp.
Picture dithered(std::uint16_t width, std::uint16_t height, unsigned seed) {
    static const unsigned bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    static const std::uint8_t ramp[] = {0, 1, 9, 3, 11, 7, 15, 14, 6, 4, 12, 13, 5, 8, 2, 10};
    std::mt19937 random(seed);
    // A few slow waves, with random phases, make the field, in the fixed
    // point of lfltest::fixed_sine: 7.5 + 3.5 sin(x / 97 + px) +
    // 2.5 sin(y / 31 + py) + 1.5 sin(0.7 (x / 97 + y / 31)).
    constexpr std::int64_t kOne = lfltest::kFixedOne;
    const std::int64_t px = static_cast<std::int64_t>(random() % 1000) * kOne / 100;
    const std::int64_t py = static_cast<std::int64_t>(random() % 1000) * kOne / 100;
    Picture p(width, height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const std::int64_t fx = x * kOne / 97, fy = y * kOne / 31;
            const std::int64_t level = 15 * kOne / 2 + 35 * lfltest::fixed_sine(fx + px) / 10 +
                                       25 * lfltest::fixed_sine(fy + py) / 10 +
                                       15 * lfltest::fixed_sine(7 * (fx + fy) / 10) / 10;
            const std::int64_t base = level / kOne;
            const std::int64_t fraction = level - base * kOne;
            const int step = fraction * 16 > std::int64_t{bayer[y % 4][x % 4]} * kOne ? 1 : 0;
            p.at(x, y) = ramp[(base + step) & 15];
        }
    return p;
}

}  // namespace

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all{
        {"short-runs", "rows of runs of 2 to 16 pixels, few lone pixels"},
        {"dithered", "an ordered dither: most LFL runs are single pixels"},
        {"noise", "random runs of 1 to 3 down the columns: nearly every pixel lone in its row"},
        {"long-runs", "the sample scene stretched: long runs"},
        {"random", "every pixel drawn at random: nearly every LFL code a single pixel"},
    };
    return all;
}

Picture make_picture(const std::string& kind, bool tall) {
    const std::uint16_t width = tall ? 2048 : 65528, height = tall ? 32760 : 128;
    const unsigned seed = tall ? 2 : 1;
    if (kind == "real") return lfltest::sample_scene(320, 128);
    if (kind == "short-runs") return short_runs(width, height, seed);
    if (kind == "dithered") return dithered(width, height, seed);
    if (kind == "noise") return lfltest::random_picture(width, height, seed, {3, 0});
    if (kind == "random") return lfltest::random_picture(width, height, seed);
    return lfltest::sample_scene(width, height);
}

std::vector<std::string> picture_names() {
    std::vector<std::string> names{"real"};
    for (const Kind& kind : kinds()) {
        names.push_back(kind.name + "-wide");
        names.push_back(kind.name + "-tall");
    }
    return names;
}

Picture make_named_picture(const std::string& name) {
    if (name == "real") return make_picture("real", false);
    const std::size_t dash = name.rfind('-');
    return make_picture(name.substr(0, dash), name.substr(dash + 1) == "tall");
}

}  // namespace benchpictures
