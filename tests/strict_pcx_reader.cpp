/*
 * Decodes a PCX file front to back and stops at the first departure from the layout, returning the
 * reason in the error field with whatever was filled in so far. The header gives the size, which
 * drives the row decoding, and the trailer is located from the file's end, so the image data must
 * exactly fill the gap between.
 */
#include "tests/strict_pcx_reader.h"

#include <cstddef>

namespace pcxtest {

namespace {

// Low byte first: bytes 0x3F 0x01 give 319. The caller must ensure that at + 1 is inside the file.
std::uint16_t word_at(const std::vector<std::uint8_t>& f, std::size_t at) {
    return static_cast<std::uint16_t>(f[at] | (f[at + 1] << 8));
}

}  // namespace

PcxFile read_pcx_strictly(const std::vector<std::uint8_t>& file) {
    PcxFile pcx;
    constexpr std::size_t header = 128, trailer = 769;
    // This check comes first because the fixed offsets below, and the subtraction that gives end,
    // rely on it.
    if (file.size() < header + trailer) {
        pcx.error = "file shorter than header and trailer";
        return pcx;
    }
    if (file[0] != 0x0A || file[1] != 5 || file[2] != 1 || file[3] != 8 || file[65] != 1) {
        pcx.error = "not an 8-bit, one-plane, run-length PCX version 5";
        return pcx;
    }
    if (word_at(file, 4) != 0 || word_at(file, 6) != 0) {
        pcx.error = "window does not start at 0,0";
        return pcx;
    }
    pcx.xmax = word_at(file, 8);
    pcx.ymax = word_at(file, 10);
    pcx.bytes_per_line = word_at(file, 66);
    // A stored maximum of 65535 wraps to 0, which means an empty picture with no rows or pixels to
    // decode.
    pcx.width = static_cast<std::uint16_t>(pcx.xmax + 1);
    pcx.height = static_cast<std::uint16_t>(pcx.ymax + 1);
    if (pcx.bytes_per_line != pcx.width) {
        pcx.error = "bytes per line differs from the width";
        return pcx;
    }
    const std::size_t end = file.size() - trailer;
    std::size_t at = header;
    pcx.pixels.reserve(std::size_t(pcx.width) * pcx.height);
    for (std::size_t y = 0; y < pcx.height; ++y) {
        std::size_t filled = 0;
        while (filled < pcx.width) {
            if (at >= end) {
                pcx.error = "image data runs into the trailer at row " + std::to_string(y);
                return pcx;
            }
            std::size_t count = 1;
            std::uint8_t value = file[at++];
            if (value >= 0xC0) {
                // The low six bits are the run length: 0xC5 0x07 is five 7s, and a single 0xC8 is
                // stored as 0xC1 0xC8.
                count = value & 0x3F;
                if (at >= end) {
                    pcx.error = "count byte without a value";
                    return pcx;
                }
                value = file[at++];
            }
            if (count == 0 || filled + count > pcx.width) {
                pcx.error =
                    "run of " + std::to_string(count) + " crosses the end of row " + std::to_string(y);
                return pcx;
            }
            pcx.pixels.insert(pcx.pixels.end(), count, value);
            filled += count;
        }
    }
    // Both reads above stop at end, so at cannot have passed it and the difference cannot
    // underflow.
    if (at != end) {
        pcx.error = std::to_string(end - at) + " stray bytes between the image data and the trailer";
        return pcx;
    }
    if (file[end] != 0x0C) {
        pcx.error = "no palette marker 769 bytes before the end";
        return pcx;
    }
    for (std::size_t i = 0; i < 768; ++i) {
        pcx.palette[i] = file[end + 1 + i];
    }
    return pcx;
}

}  // namespace pcxtest
