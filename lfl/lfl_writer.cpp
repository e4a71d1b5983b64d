#include "lfl/lfl_writer.h"

#include <algorithm>
#include <cassert>
#include <new>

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

constexpr std::size_t kMaxRunCodeBytes = 2;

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

// The pixels are visited column by column, but stored row by row: a band of
// columns is copied, column by column, into memory of its own, after the
// column to its left (0 for the first), so that each column is read in
// order. Without it a tall picture's every pixel would be a cache line of
// its own (bench: write_lfl/shortest/*-tall).
constexpr std::size_t kBandBytes = std::size_t{4} << 20;

// Copied in tiles of kTile x kTile pixels, whose rows and columns both stay
// in the cache while the tile is copied.
constexpr unsigned kTile = 64;

void load_band(const IndexedImage& image, unsigned first, unsigned columns, std::uint8_t* band) {
    const std::size_t height = image.height;
    for (std::size_t y = 0; y < height; ++y) band[y] = first > 0 ? row_pixels(image, y)[first - 1] : 0;
    for (std::size_t top = 0; top < height; top += kTile) {
        const std::size_t bottom = std::min<std::size_t>(height, top + kTile);
        for (unsigned left = 0; left < columns; left += kTile) {
            const unsigned right = std::min(columns, left + kTile);
            for (std::size_t y = top; y < bottom; ++y) {
                const std::uint8_t* row = row_pixels(image, y) + first;
                for (unsigned c = left; c < right; ++c) band[(c + std::size_t{1}) * height + y] = row[c];
            }
        }
    }
}

void store_band(IndexedImage& image, unsigned first, unsigned columns, const std::uint8_t* band) {
    const std::size_t height = image.height;
    for (std::size_t top = 0; top < height; top += kTile) {
        const std::size_t bottom = std::min<std::size_t>(height, top + kTile);
        for (unsigned left = 0; left < columns; left += kTile) {
            const unsigned right = std::min(columns, left + kTile);
            for (std::size_t y = top; y < bottom; ++y) {
                std::uint8_t* row = row_pixels(image, y) + first;
                for (unsigned c = left; c < right; ++c) row[c] = band[(c + std::size_t{1}) * height + y];
            }
        }
    }
}

}  // namespace

bool allocate_coding_memory(LflCodingMemory& memory, const IndexedImage& image) {
    if (image.width == 0 || image.height == 0) {
        memory.band_columns = 1;
        return true;
    }
    memory.band_columns = static_cast<unsigned>(
        std::max<std::size_t>(1, std::min<std::size_t>(image.width, kBandBytes / image.height)));
    memory.band.reset(new (std::nothrow) std::uint8_t[(memory.band_columns + std::size_t{1}) * image.height]);
    return memory.band != nullptr;
}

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
std::uint64_t plan_shortest_coding(IndexedImage& image, LflCodingMemory& memory) {
    const std::size_t height = image.height;
    std::uint8_t* const band = memory.band.get();
    std::uint64_t cost[kCostWindow] = {};  // cost[s % kCostWindow]; cost(0) = 0
    std::uint64_t suffix = 0;              // pixels planned so far
    unsigned literal = 0;                  // equal pixels from the one after on, at most kRunMax
    unsigned copy = 0;                     // pixels from the one after on equal to their left
    unsigned next_value = kRunMax;         // the pixel after, none yet
    auto cost_after = [&](unsigned run) { return cost[(suffix - run) % kCostWindow]; };
    for (unsigned end = image.width; end > 0;) {
        const unsigned columns = std::min(end, memory.band_columns);
        const unsigned first = end - columns;
        load_band(image, first, columns, band);
        for (std::size_t i = (columns + std::size_t{1}) * height; i-- > height;) {
            const unsigned value = band[i] & kColourMask;
            const unsigned left = band[i - height] & kColourMask;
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
            band[i] = static_cast<std::uint8_t>(value | best_kind << kKindShift);
            next_value = value;
        }
        store_band(image, first, columns, band);
        end = first;
    }
    return cost[suffix % kCostWindow];
}

// Walks the pixels in coding order once more and lets each run that the
// plan starts run as far as it can: that is the length the plan chose. The
// run's code is written once its length is known, in the bytes kept for it
// when it started.
void write_lfl(IndexedImage& image, LflCodingMemory& memory, std::uint64_t coded_size, bool plain,
               const LflSink& sink) {
    const std::uint8_t flip = plain ? 0x00 : 0xFF;
    std::uint8_t* const out = sink.bytes;
    std::uint64_t written = 0;  // what went to the file before out
    // Every run before code is finished: they go out, inverted unless
    // plain, and code starts again at the buffer's start.
    auto flush = [&](std::uint8_t* code_end) {
        if (flip != 0) {
            for (std::uint8_t* byte = out; byte != code_end; ++byte) *byte ^= flip;
        }
        if (sink.file != nullptr) {
            std::fwrite(out, 1, static_cast<std::size_t>(code_end - out), sink.file);
            written += static_cast<std::uint64_t>(code_end - out);
        }
    };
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
    const std::size_t height = image.height;
    std::uint8_t* const band = memory.band.get();
    for (unsigned first = 0; first < image.width; first += memory.band_columns) {
        const unsigned columns = std::min(image.width - first, memory.band_columns);
        load_band(image, first, columns, band);
        const std::size_t end = (columns + std::size_t{1}) * height;
        for (std::size_t i = height; i < end; ++i) {
            const unsigned planned = band[i] >> kKindShift;
            const unsigned value = band[i] & kColourMask;
            band[i] = static_cast<std::uint8_t>(value);
            const unsigned left = band[i - height] & kColourMask;
            const bool literal = kind == kShortLiteral || kind == kLongLiteral;
            if (run > 0 && run < run_max(kind) && (literal ? value == colour : value == left)) {
                ++run;
                continue;
            }
            if (run > 0) finish_run();
            if (sink.file != nullptr && static_cast<std::size_t>(code - out) + kMaxRunCodeBytes > sink.room) {
                flush(code);
                code = out;
            }
            kind = planned;
            colour = value;
            run = 1;
            run_code = code;
            code += kind_bytes(kind);
        }
        store_band(image, first, columns, band);
    }
    if (run > 0) finish_run();
    flush(code);
    assert(written + static_cast<std::uint64_t>(sink.file != nullptr ? 0 : code - out) ==
           kLflHeaderSize + coded_size);
    static_cast<void>(coded_size);
    static_cast<void>(written);
}
