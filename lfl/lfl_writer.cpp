#include "lfl/lfl_writer.h"

#include <algorithm>
#include <cassert>

namespace {

// Run codes, as the reader takes them.
constexpr std::uint8_t kCopyRun = 0x80;     // 1nnnnnnn
constexpr unsigned kLiteralCountShift = 4;  // 0nnn....
constexpr std::uint8_t kColourMask = 0x0F;  // 0...cccc
constexpr unsigned kShortLiteralMax = 7;
constexpr unsigned kShortCopyMax = 127;
constexpr unsigned kLongLiteralMin = kShortLiteralMax + 1;
constexpr unsigned kLongCopyMin = kShortCopyMax + 1;
constexpr unsigned kRunMax = 256;  // a count byte of 0

// The four ways to start a run at a pixel, each at its longest, kept in
// bits 4 and 5 of the pixel while the plan is made.
enum RunKind : std::uint8_t { kShortLiteral, kLongLiteral, kShortCopy, kLongCopy };
constexpr unsigned kKindShift = 4;

constexpr unsigned kind_bytes(unsigned kind) {
    return kind == kShortLiteral || kind == kShortCopy ? 1 : 2;
}

// Header positions.
constexpr std::size_t kWidthAt = 4;
constexpr std::size_t kHeightAt = 6;
constexpr std::size_t kDataOffsetAt = 10;

void put_le16(std::uint8_t* at, unsigned value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// The least cost of the last s pixels for the last kCostWindow values of s:
// a run covers at most kRunMax pixels, so no step looks further back.
constexpr std::size_t kCostWindow = 512;
static_assert(kCostWindow > kRunMax && (kCostWindow & (kCostWindow - 1)) == 0, "a power of two past a run");

}  // namespace

// The shortest coding, by a dynamic programme over the pixels in coding
// order (column by column), from the last pixel back to the first.
//
// Let cost(s) be the fewest bytes that code the last s pixels. A run that
// starts at a pixel may be a literal run of up to as many equal pixels as
// follow, or a copy run of up to as many pixels as equal their left
// neighbours; so cost(s) is the least, over each allowed run of length n, of
// the run's bytes plus cost(s - n).
//
// cost never grows as the suffix gets shorter: cost(s - 1) <= cost(s). Take
// a shortest coding of the last s pixels and drop its first pixel: the first
// run loses a pixel (or vanishes, if it had one), which never costs more
// (a literal run of 8 pixels becomes one of 7, a copy run of 128 one of 127,
// a shorter run of the same kind stays valid since each pixel keeps its
// colour and its left neighbour), and the rest stays as it was.
//
// Runs of one kind and one cost therefore need only be tried at their
// longest: a longer run of the same cost leaves a shorter suffix, which
// costs no more. At each pixel four runs are tried, each in constant time,
// and the whole plan is linear in the pixels.
std::uint64_t plan_shortest_coding(IndexedImage& image) {
    const unsigned width = image.width;
    const unsigned height = image.height;
    std::uint64_t cost[kCostWindow] = {};  // cost[s % kCostWindow]; cost(0) = 0
    std::uint64_t suffix = 0;              // pixels planned so far
    unsigned literal = 0;                  // equal pixels from the one after on, at most kRunMax
    unsigned copy = 0;                     // pixels from the one after on equal to their left
    unsigned next_value = kRunMax;         // the pixel after, none yet
    auto cost_after = [&](unsigned run) { return cost[(suffix - run) % kCostWindow]; };
    for (unsigned x = width; x-- > 0;) {
        for (unsigned y = height; y-- > 0;) {
            std::uint8_t* pixel = row_pixels(image, y) + x;
            const unsigned value = *pixel & kColourMask;
            const unsigned left = x > 0 ? pixel[-1] & kColourMask : 0;
            literal = value == next_value ? std::min(literal + 1, kRunMax) : 1;
            copy = value == left ? std::min(copy + 1, kRunMax) : 0;
            ++suffix;

            unsigned best_kind = kShortLiteral;
            std::uint64_t best = 1 + cost_after(std::min(literal, kShortLiteralMax));
            auto consider = [&](RunKind kind, unsigned run) {
                const std::uint64_t total = kind_bytes(kind) + cost_after(run);
                if (total < best) {
                    best = total;
                    best_kind = kind;
                }
            };
            if (copy > 0) consider(kShortCopy, std::min(copy, kShortCopyMax));
            if (literal >= kLongLiteralMin) consider(kLongLiteral, literal);
            if (copy >= kLongCopyMin) consider(kLongCopy, copy);
            cost[suffix % kCostWindow] = best;
            *pixel = static_cast<std::uint8_t>(value | best_kind << kKindShift);
            next_value = value;
        }
    }
    return cost[suffix % kCostWindow];
}

// Walks the pixels in coding order once more and lets each run that the
// plan starts run as far as it can: that is the length the plan chose. The
// run's code is written once its length is known, in the bytes kept for it
// when it started.
void write_lfl(IndexedImage& image, std::uint64_t coded_size, bool plain, std::uint8_t* out) {
    const std::uint8_t flip = plain ? 0x00 : 0xFF;
    std::fill(out, out + kLflHeaderSize, std::uint8_t{0});
    put_le16(out + kWidthAt, image.width);
    put_le16(out + kHeightAt, image.height);
    put_le16(out + kDataOffsetAt, kLflHeaderSize);
    std::uint8_t* code = out + kLflHeaderSize;

    unsigned kind = kShortLiteral;
    unsigned colour = 0;
    unsigned run = 0;  // pixels in the current run; 0 before the first
    std::uint8_t* run_code = code;
    auto finish_run = [&]() {
        const auto count = static_cast<std::uint8_t>(run & 0xFF);  // 256 is stored as 0
        switch (kind) {
        case kShortLiteral:
            run_code[0] = static_cast<std::uint8_t>(run << kLiteralCountShift | colour);
            break;
        case kLongLiteral:
            run_code[0] = static_cast<std::uint8_t>(colour);
            run_code[1] = count;
            break;
        case kShortCopy:
            run_code[0] = static_cast<std::uint8_t>(kCopyRun | run);
            break;
        default:
            run_code[0] = kCopyRun;
            run_code[1] = count;
            break;
        }
    };
    auto run_max = [](unsigned k) {
        return k == kShortLiteral ? kShortLiteralMax : k == kShortCopy ? kShortCopyMax : kRunMax;
    };
    for (unsigned x = 0; x < image.width; ++x) {
        for (unsigned y = 0; y < image.height; ++y) {
            std::uint8_t* pixel = row_pixels(image, y) + x;
            const unsigned planned = *pixel >> kKindShift;
            const unsigned value = *pixel & kColourMask;
            *pixel = static_cast<std::uint8_t>(value);
            const unsigned left = x > 0 ? pixel[-1] & kColourMask : 0;
            const bool literal = kind == kShortLiteral || kind == kLongLiteral;
            if (run > 0 && run < run_max(kind) && (literal ? value == colour : value == left)) {
                ++run;
                continue;
            }
            if (run > 0) finish_run();
            kind = planned;
            colour = value;
            run = 1;
            run_code = code;
            code += kind_bytes(kind);
        }
    }
    if (run > 0) finish_run();
    assert(static_cast<std::uint64_t>(code - out) == kLflHeaderSize + coded_size);
    static_cast<void>(coded_size);
    if (flip != 0) {
        for (std::uint8_t* byte = out; byte != code; ++byte) *byte ^= flip;
    }
}
