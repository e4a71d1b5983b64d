// The pictures the benchmarks run on, made with the LFL test helper.
#pragma once

#include <string>
#include <vector>

#include "tests/lfl_builder.h"

namespace benchpictures {

struct BenchPicture {
    std::string name;
    lfltest::Picture picture;
};

// real:   320 x 128, the size of a real picture (the sample scene)
// random: 65528 x 128, short random runs down the columns: lone pixels along the rows
// scene:  65528 x 128, the sample scene stretched: long runs
// tall:   2048 x 32760, the scene again, far taller than 128 rows
lfltest::Picture make_picture(const std::string& name);
const std::vector<std::string>& picture_names();

}  // namespace benchpictures
