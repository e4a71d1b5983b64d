#include "tests/lfl_builder.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <random>

namespace lfltest {

Picture::Picture(std::uint16_t w, std::uint16_t h, std::uint8_t fill)
    : width(w), height(h), pixels(std::size_t(w) * h, fill) {}

namespace {

// Encodes a count of 1..256 after a short count that did not fit.
void push_long_count(Bytes& out, unsigned count) {
    out.push_back(static_cast<std::uint8_t>(count & 0xFF));
}

}  // namespace

Bytes literal_run(std::uint8_t colour, unsigned count) {
    if (count <= 7) {
        return {static_cast<std::uint8_t>((count << 4) | (colour & 0x0F))};
    }
    Bytes out{static_cast<std::uint8_t>(colour & 0x0F)};
    push_long_count(out, count);
    return out;
}

Bytes copy_run(unsigned count) {
    if (count <= 127) {
        return {static_cast<std::uint8_t>(0x80 | count)};
    }
    Bytes out{0x80};
    push_long_count(out, count);
    return out;
}

Bytes encode_pixels(const Picture& picture, bool prefer_literal) {
    const std::size_t total = std::size_t(picture.width) * picture.height;
    const std::size_t h = picture.height;
    // Column-major position p is column p / h, row p % h.
    auto value = [&](std::size_t p) { return picture.at(unsigned(p / h), unsigned(p % h)); };
    auto left = [&](std::size_t p) -> std::uint8_t {
        return p < h ? 0 : picture.at(unsigned(p / h - 1), unsigned(p % h));
    };
    Bytes out;
    std::size_t p = 0;
    while (p < total) {
        std::size_t literal = 1;
        while (literal < 256 && p + literal < total && value(p + literal) == value(p)) {
            ++literal;
        }
        std::size_t copy = 0;
        while (!prefer_literal && copy < 256 && p + copy < total && value(p + copy) == left(p + copy)) {
            ++copy;
        }
        const Bytes run =
            copy >= literal ? copy_run(unsigned(copy)) : literal_run(value(p), unsigned(literal));
        out.insert(out.end(), run.begin(), run.end());
        p += std::max(copy, literal);
    }
    return out;
}

Bytes make_lfl(const LflLayout& layout, const Bytes& data) {
    const std::size_t offset = std::max<std::size_t>(layout.data_offset, 12);
    Bytes file(offset, layout.filler);
    auto put_word = [&](std::size_t at, std::uint16_t v) {
        file[at] = static_cast<std::uint8_t>(v & 0xFF);
        file[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put_word(4, layout.stored_width);
    put_word(6, layout.height);
    put_word(10, layout.data_offset);
    file.insert(file.end(), data.begin(), data.end());
    if (layout.inverted) {
        for (auto& b : file) {
            b = static_cast<std::uint8_t>(~b);
        }
    }
    return file;
}

Bytes make_lfl(const Picture& picture, bool inverted) {
    LflLayout layout;
    layout.stored_width = picture.width;
    layout.height = picture.height;
    layout.inverted = inverted;
    return make_lfl(layout, encode_pixels(picture));
}

std::unique_ptr<LflSource> source_over(std::FILE* file, bool already_decoded) {
    auto source = std::make_unique<LflSource>();
    open_source(*source, file);
    source->already_decoded = already_decoded;
    return source;
}

namespace {

// The file's bytes as the reader sees them, with what lies past the end.
struct PlainBytes {
    const Bytes& file;
    bool already_decoded;
    std::uint8_t at(std::size_t position) const {
        const std::uint8_t stored = position < file.size() ? file[position] : 0xFF;
        return already_decoded ? stored : static_cast<std::uint8_t>(~stored);
    }
    unsigned word(std::size_t position) const { return at(position) | (at(position + 1) << 8); }
};

}  // namespace

HeaderFields reference_header(const Bytes& file, bool already_decoded) {
    const PlainBytes plain{file, already_decoded};
    HeaderFields h;
    h.strip_count = plain.word(4) >> 3;
    h.height = plain.word(6);
    h.data_offset = plain.word(10);
    return h;
}

Picture reference_decode(const Bytes& file, bool already_decoded) {
    const PlainBytes plain{file, already_decoded};
    const HeaderFields header = reference_header(file, already_decoded);
    std::size_t position = header.data_offset;
    auto byte = [&]() { return plain.at(position++); };
    const auto height = static_cast<std::uint16_t>(header.height);
    Picture picture(static_cast<std::uint16_t>(header.width()), height);
    std::vector<std::uint8_t> row_memory(std::max<std::size_t>(128, height), 0);
    std::uint8_t counter = 1;
    bool copy = false;
    std::uint8_t colour = 0;
    for (unsigned x = 0; x < picture.width; ++x) {
        for (unsigned y = 0; y < height; ++y) {
            --counter;
            if (counter == 0) {
                const std::uint8_t code = byte();
                if (code & 0x80) {
                    counter = code & 0x7F;
                    copy = true;
                } else {
                    counter = code >> 4;
                    copy = false;
                }
                if (counter == 0) {
                    counter = byte();
                }
                colour = code & 0x0F;
            }
            if (!copy) {
                row_memory[y] = colour;
            }
            picture.at(x, y) = row_memory[y];
        }
    }
    return picture;
}

std::string describe_difference(const Picture& expected, const Picture& actual) {
    if (expected.width != actual.width || expected.height != actual.height) {
        return "expected " + std::to_string(expected.width) + " x " + std::to_string(expected.height) +
               " pixels, got " + std::to_string(actual.width) + " x " + std::to_string(actual.height);
    }
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
        if (expected.pixels[i] != actual.pixels[i]) {
            char values[48];
            std::snprintf(values, sizeof values, ": expected 0x%02X, got 0x%02X", expected.pixels[i],
                          actual.pixels[i]);
            return std::to_string(expected.width) + " x " + std::to_string(expected.height) +
                   " pixels; first difference at column " + std::to_string(i % expected.width) + ", row " +
                   std::to_string(i / expected.width) + values;
        }
    }
    return "";
}

Picture random_picture(std::uint16_t width, std::uint16_t height, unsigned seed) {
    std::mt19937 random(seed);
    Picture p(width, height);
    for (auto& pixel : p.pixels) pixel = static_cast<std::uint8_t>(random() % 16);
    return p;
}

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
