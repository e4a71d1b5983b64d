#include "bench/bench_pictures.h"

#include <random>

namespace benchpictures {

namespace {

lfltest::Picture random_runs(std::uint16_t width, std::uint16_t height) {
    lfltest::Picture p(width, height);
    std::mt19937 random(2026);
    std::size_t run = 0;
    std::uint8_t colour = 0;
    for (unsigned x = 0; x < width; ++x) {
        for (unsigned y = 0; y < height; ++y) {
            if (run == 0) {
                run = 1 + random() % 3;
                colour = static_cast<std::uint8_t>(random() % 16);
            }
            p.at(x, y) = colour;
            --run;
        }
    }
    return p;
}

}  // namespace

const std::vector<std::string>& picture_names() {
    static const std::vector<std::string> names{"real", "random", "scene", "tall"};
    return names;
}

lfltest::Picture make_picture(const std::string& name) {
    if (name == "real") return lfltest::sample_scene(320, 128);
    if (name == "random") return random_runs(65528, 128);
    if (name == "scene") return lfltest::sample_scene(65528, 128);
    return lfltest::sample_scene(2048, 32760);
}

}  // namespace benchpictures
