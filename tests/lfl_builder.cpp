/*
 * Turns pictures into LFL bytes and back by deliberately simple means, so that tests have
 * something to hold the real reader and writer against. Pixels go through encode_pixels, which
 * emits literal and copy codes, and make_lfl puts a header before them and complements the whole
 * if asked. The way back, reference_decode, shares no code with the encoder. Pictures are stored
 * row by row but coded column by column, so each coding loop converts between the two orders.
 */
#include "tests/lfl_builder.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <random>

namespace lfltest {

// The cast comes before the multiplication because two 16-bit sizes multiply as int, and 65535 x
// 65535 does not fit one.
Picture::Picture(std::uint16_t w, std::uint16_t h, std::uint8_t fill)
    : width(w), height(h), pixels(std::size_t(w) * h, fill) {}

namespace {

// Encodes a count of 1..256 after a short count that did not fit.
void push_long_count(Bytes& out, unsigned count) {
    // 256 is stored as 0, which the decoder's 8-bit counter takes as 256.
    out.push_back(static_cast<std::uint8_t>(count & 0xFF));
}

}  // namespace

Bytes literal_run(std::uint8_t colour, unsigned count) {
    // Three bits hold the count, as the top bit marks a copy run: 3 pixels of colour 5 give 0x35.
    // A count of 0 must not be passed, since it would announce a count byte.
    if (count <= 7) {
        return {static_cast<std::uint8_t>((count << 4) | (colour & 0x0F))};
    }
    // A zero count field says that a count byte follows: 10 pixels of colour 5 give 0x05 0x0A.
    Bytes out{static_cast<std::uint8_t>(colour & 0x0F)};
    push_long_count(out, count);
    return out;
}

Bytes copy_run(unsigned count) {
    // A copy code has no colour, so seven bits are left for the count: 5 gives 0x85, and 200 needs
    // 0x80 0xC8.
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
    // Column 0 has zeros to its left, matching the zeroed row memory that decoding starts with.
    auto left = [&](std::size_t p) -> std::uint8_t {
        return p < h ? 0 : picture.at(unsigned(p / h - 1), unsigned(p % h));
    };
    Bytes out;
    std::size_t p = 0;
    while (p < total) {
        // Starts at 1, since a pixel always matches itself; this guarantees progress even when no
        // copy is possible.
        std::size_t literal = 1;
        while (literal < 256 && p + literal < total && value(p + literal) == value(p)) {
            ++literal;
        }
        std::size_t copy = 0;
        // Each pixel is compared with its own left neighbour, so one copy run may span many
        // colours.
        while (!prefer_literal && copy < 256 && p + copy < total && value(p + copy) == left(p + copy)) {
            ++copy;
        }
        // A tie goes to the copy run, whose one-byte form reaches 127 pixels rather than 7: for 10
        // pixels, 0x8A against two bytes.
        const Bytes run =
            copy >= literal ? copy_run(unsigned(copy)) : literal_run(value(p), unsigned(literal));
        out.insert(out.end(), run.begin(), run.end());
        p += std::max(copy, literal);
    }
    return out;
}

Bytes make_lfl(const LflLayout& layout, const Bytes& data) {
    // At least 12 bytes, so that the last header word, at 10 and 11, has room.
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
    // Done last, so that header, filler and data are all complemented alike; data must therefore
    // come in plain form.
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
    // Only a reference: the bytes must outlive this object.
    const Bytes& file;
    bool already_decoded;
    std::uint8_t at(std::size_t position) const {
        // A missing byte thus reads as 0x00 from an inverted file and 0xFF from a plain one.
        const std::uint8_t stored = position < file.size() ? file[position] : 0xFF;
        return already_decoded ? stored : static_cast<std::uint8_t>(~stored);
    }
    unsigned word(std::size_t position) const { return at(position) | (at(position + 1) << 8); }
};

}  // namespace

HeaderFields reference_header(const Bytes& file, bool already_decoded) {
    const PlainBytes plain{file, already_decoded};
    HeaderFields h;
    // The shift drops a partial strip: a stored width of 327 gives 40 strips.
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
    // Holds the latest pixel of each row, which is the left neighbour when the next column reaches
    // that row.
    std::vector<std::uint8_t> row_memory(std::max<std::size_t>(128, height), 0);
    // Starts at 1 so that the first pixel's decrement reaches 0 and fetches the first code.
    std::uint8_t counter = 1;
    bool copy = false;
    std::uint8_t colour = 0;
    for (unsigned x = 0; x < picture.width; ++x) {
        for (unsigned y = 0; y < height; ++y) {
            // The 8-bit wrap matters: a count byte of 0 goes to 255 at the next pixel, so the run
            // lasts 256 pixels before another code is read.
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
            // A copy run leaves the memory alone, so the row repeats its pixel from the previous
            // column.
            if (!copy) {
                row_memory[y] = colour;
            }
            picture.at(x, y) = row_memory[y];
        }
    }
    return picture;
}

std::string describe_difference(const Picture& expected, const Picture& actual) {
    // Sizes must agree first, because the loop below indexes both pictures by the expected one's
    // length.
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

Picture random_picture(std::uint16_t width, std::uint16_t height, unsigned seed, const RandomRuns& runs) {
    // The same seed and settings give the same picture; adding, dropping or reordering draws below
    // changes every seeded picture.
    std::mt19937 random(seed);
    Picture p(width, height);
    for (unsigned x = 0; x < width; ++x)
        for (unsigned y = 0; y < height;) {
            const unsigned n = runs.longest_run > 1 ? 1 + random() % runs.longest_run : 1;
            const bool copy = runs.copy_one_in != 0 && x > 0 && random() % runs.copy_one_in == 0;
            const auto colour = static_cast<std::uint8_t>(random() % 16);
            // A run stops at the foot of its column, so it may come out shorter than drawn.
            for (unsigned i = 0; i < n && y < height; ++i, ++y) p.at(x, y) = copy ? p.at(x - 1, y) : colour;
        }
    return p;
}

// The fewest bytes of any coding, found by trying every run of every
// length and form at every pixel (lengths 1 to 256 for both kinds, with and
// without a count byte), remembering the best from each pixel on.
std::uint64_t shortest_coding_by_search(const Picture& picture) {
    const std::size_t h = picture.height;
    const std::size_t total = std::size_t(picture.width) * h;
    auto value = [&](std::size_t p) { return picture.at(unsigned(p / h), unsigned(p % h)); };
    auto left = [&](std::size_t p) -> unsigned {
        return p < h ? 0 : picture.at(unsigned(p / h - 1), unsigned(p % h));
    };
    // best[p] is the fewest bytes for the pixels from p on; the extra last entry, 0, stands for
    // nothing left to code.
    std::vector<std::uint64_t> best(total + 1, 0);
    // Runs backwards, so that best[p + n] is final before it is used.
    for (std::size_t p = total; p-- > 0;) {
        // Always replaced, since a literal of one pixel fits everywhere.
        std::uint64_t least = UINT64_MAX;
        for (unsigned n = 1; n <= 256 && p + n <= total; ++n) {
            // Once a pixel breaks the run, every longer run fails too.
            if (value(p + n - 1) != value(p)) break;
            least = std::min(least, (n <= 7 ? 1 : 2) + best[p + n]);  // a short literal
            least = std::min(least, 2 + best[p + n]);                 // with a count byte
        }
        for (unsigned n = 1; n <= 256 && p + n <= total; ++n) {
            if (value(p + n - 1) != left(p + n - 1)) break;
            least = std::min(least, (n <= 127 ? 1 : 2) + best[p + n]);
            least = std::min(least, 2 + best[p + n]);
        }
        best[p] = least;
    }
    return best[0];
}

}  // namespace lfltest
