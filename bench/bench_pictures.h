// The pictures the benchmarks run on, made with the LFL test helper. Each
// kind is made wide (65528 x 128, the widest the format allows) and tall
// (2048 x 32760, far taller than the format's 128 rows), from its own
// random numbers, so that no two rows or columns repeat.
#pragma once

#include <string>
#include <vector>

#include "tests/lfl_builder.h"
#include "tests/sample_scene.h"

namespace benchpictures {

struct Kind {
    std::string name;
    std::string about;
};

// real:       320 x 128, the size of a real picture (the sample scene)
// short-runs: rows of runs of 2 to 16 pixels, few lone pixels
// dithered:   an ordered dither of a smooth scene: most LFL runs are single pixels
// noise:      short random runs down the columns: nearly every pixel stands alone in its row
// long-runs:  the sample scene stretched: long runs both ways
const std::vector<Kind>& kinds();

// The picture of a kind, wide or tall (real has one size only).
lfltest::Picture make_picture(const std::string& kind, bool tall);

// The names of every picture: real, then each kind wide and tall
// ("short-runs-wide", "short-runs-tall", ...).
std::vector<std::string> picture_names();
lfltest::Picture make_named_picture(const std::string& name);

}  // namespace benchpictures
