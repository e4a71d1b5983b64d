// The sample scene, drawn in integers alone so that it is the same on every
// machine: the shipped sample picture, and a picture of long runs for tests.
#pragma once

#include <cstdint>

#include "tests/lfl_builder.h"

namespace lfltest {

// Sines in fixed point, for pictures drawn in integers alone, the same on
// every machine: kFixedOne stands for 1, and fixed_sine(a) is
// sin(a / kFixedOne) * kFixedOne for an a of 0 or more, within a few units.
constexpr std::int64_t kFixedOne = std::int64_t{1} << 30;
std::int64_t fixed_sine(std::int64_t angle);

// A little scene: sky, sun, hills and a house. Used for the shipped sample.
Picture sample_scene(std::uint16_t width = 320, std::uint16_t height = 128);

}  // namespace lfltest
