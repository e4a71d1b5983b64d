#include "tests/sample_scene.h"

namespace lfltest {

std::int64_t fixed_sine(std::int64_t angle) {
    // The Taylor series, after the angle is brought into [-pi/2, pi/2].
    constexpr std::int64_t kPi = 3373259426;  // pi * kFixedOne
    angle %= 2 * kPi;
    if (angle > kPi) angle -= 2 * kPi;  // in [-pi, pi]
    if (angle > kPi / 2) angle = kPi - angle;
    if (angle < -kPi / 2) angle = -kPi - angle;
    const std::int64_t square = angle * angle / kFixedOne;
    std::int64_t term = angle, sine = angle;
    for (std::int64_t n = 1; n <= 10; ++n) {
        term = -(term * square / kFixedOne) / ((2 * n) * (2 * n + 1));
        sine += term;
    }
    return sine;
}

namespace {

// Whether the point (a, b) is less than r from the origin, all three in one
// unit. Values too large for their squares are made coarser first.
bool within(std::int64_t a, std::int64_t b, std::int64_t r) {
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    if (a >= r || b >= r) return false;
    while (r > (std::int64_t{1} << 31)) {
        a >>= 1;
        b >>= 1;
        r >>= 1;
    }
    return static_cast<std::uint64_t>(a * a) + static_cast<std::uint64_t>(b * b) <
           static_cast<std::uint64_t>(r * r);
}

}  // namespace

// The scene is drawn in integers alone, so that it is the same on every
// machine and with every compiler (an x87 FPU rounds otherwise): each test
// of a pixel against a line is exact, the circles compare squared
// distances, and the hills are sines in fixed point.
Picture sample_scene(std::uint16_t width, std::uint16_t height) {
    enum : std::uint8_t {
        black = 0,
        blue = 1,
        green = 2,
        red = 4,
        brown = 6,
        grey = 7,
        dark_grey = 8,
        light_blue = 9,
        light_green = 10,
        light_cyan = 11,
        light_red = 12,
        yellow = 14,
        white = 15
    };
    Picture p(width, height);
    const std::int64_t w = width, h = height;
    for (std::int64_t y = 0; y < h; ++y) {
        for (std::int64_t x = 0; x < w; ++x) {
            // In hundredths (or thousandths) of the picture's width and height.
            const std::int64_t fx = 100 * x, fy = 100 * y;
            std::uint8_t c = fy < 35 * h ? light_blue : blue;  // sky, darker towards the hills
            // The sun, a circle of 0.06 w around (0.82 w, 0.2 h).
            if (within(fx - 82 * w, fy - 20 * h, 6 * w)) c = yellow;
            // Two clouds, flattened to 1 / 2.2 of their width, in units of 1 / (500 w h).
            const bool cloud = within(5 * h * (fx - 25 * w), 11 * w * (fy - 18 * h), 35 * w * h) ||
                               within(5 * h * (fx - 31 * w), 11 * w * (fy - 15 * h), 30 * w * h);
            if (cloud) c = white;
            // Hills, from two waves across the picture: 0.62 + 0.08 sin(9 x / w) + 0.04 sin(23 x / w + 1).
            const std::int64_t hill = 62 * kFixedOne / 100 + 8 * fixed_sine(9 * x * kFixedOne / w) / 100 +
                                      4 * fixed_sine(23 * x * kFixedOne / w + kFixedOne) / 100;
            if (y * kFixedOne > hill * h)
                c = (40 * x * h + 12 * y * w) / (w * h) % 7 == 0 ? light_green : green;
            // The house: walls, roof, door and two windows.
            if (fx >= 38 * w && fx < 62 * w && fy >= 52 * h && fy < 90 * h) c = light_red;
            const std::int64_t from_middle = fx > 50 * w ? fx - 50 * w : 50 * w - fx;
            const bool under_roof = 1000 * w * y >= 520 * w * h - 11 * h * (12 * w - from_middle);
            if (fx >= 36 * w && fx < 64 * w && under_roof && fy < 52 * h) c = red;
            if (fx >= 47 * w && fx < 53 * w && fy >= 70 * h && fy < 90 * h) c = brown;
            const std::int64_t mx = 1000 * x;  // thousandths of the width
            const bool window = (mx >= 405 * w && mx < 455 * w) || (mx >= 545 * w && mx < 595 * w);
            const bool window_rows = fy >= 60 * h && fy < 72 * h;
            if (window && window_rows) c = light_cyan;
            const auto near = [&](std::int64_t at) { return mx > at * w - 3 * w && mx < at * w + 3 * w; };
            if (window && window_rows && (near(430) || near(570))) c = grey;
            if (fy >= 90 * h && fx >= 47 * w && fx < 53 * w) c = dark_grey;  // path
            if (1000 * y >= 985 * h) c = black;
            p.at(static_cast<unsigned>(x), static_cast<unsigned>(y)) = c;
        }
    }
    return p;
}

}  // namespace lfltest
