/*
 * Reads an indexed PNG file held in memory and stops at the first departure from the format, which
 * it names in PngFile's error. read_png first walks the chunks, checking bounds, CRC and order
 * while it gathers the IDAT data, then inflates them in one call, undoes each row's filter and
 * unpacks the indices. The fields filled before an error stay filled, so a caller must look at
 * error before anything else.
 */
#include "tests/png_checker.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace pngtest {

namespace {

// The CRC of the PNG format, bit by bit: the polynomial 0xEDB88320, reflected.
std::uint32_t crc_of(const std::uint8_t* bytes, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Each byte is widened before its shift: as a plain int, a first byte of 0x80 or more would not
// fit after moving up 24 bits.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Picks the neighbour nearest to a + b - c; ties go to a, then to b. With a = 10, b = 20 and c =
// 15, p is 15, the distances are 5, 5 and 0, and c is taken.
unsigned paeth(unsigned a, unsigned b, unsigned c) {
    const int p = int(a) + int(b) - int(c);
    const int pa = std::abs(p - int(a)), pb = std::abs(p - int(b)), pc = std::abs(p - int(c));
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

PngFile read_png(const std::vector<std::uint8_t>& file) {
    PngFile png;
    const std::array<std::uint8_t, 8> signature = {137, 'P', 'N', 'G', 13, 10, 26, 10};
    if (file.size() < 8 || !std::equal(signature.begin(), signature.end(), file.begin())) {
        png.error = "no PNG signature";
        return png;
    }
    std::vector<std::uint8_t> compressed;
    std::size_t at = 8;
    while (at < file.size()) {
        // Length, type and CRC take 4 bytes each, so 12 is the smallest chunk. This also keeps the
        // subtraction in the next check from wrapping.
        if (file.size() - at < 12) {
            png.error = "a chunk cut short at " + std::to_string(at);
            return png;
        }
        const std::uint32_t length = be32(&file[at]);
        // Compared by subtraction, so that a huge length from the file is never added to a
        // position before it is known to fit.
        if (length > file.size() - at - 12) {
            png.error = "a chunk's length past the end at " + std::to_string(at);
            return png;
        }
        const std::string type(file.begin() + static_cast<long>(at) + 4,
                               file.begin() + static_cast<long>(at) + 8);
        const std::uint8_t* data = &file[at + 8];
        if (crc_of(&file[at + 4], length + 4) != be32(data + length)) {
            png.error = "the CRC of " + type + " at " + std::to_string(at) + " is wrong";
            return png;
        }
        if (!png.chunks.empty() && png.chunks.back() == "IEND") {
            png.error = "a chunk after IEND";
            return png;
        }
        // An IDAT is out of place when an earlier one exists but the chunk just before is of
        // another type.
        if (type == "IDAT" && !png.chunks.empty() && png.chunks.back() != "IDAT" &&
            std::find(png.chunks.begin(), png.chunks.end(), "IDAT") != png.chunks.end()) {
            png.error = "IDAT chunks apart";
            return png;
        }
        png.chunks.push_back(type);
        if (type == "IHDR") {
            // The type is already in the list, so a size of 1 means IHDR came first; a second IHDR
            // fails here too.
            if (png.chunks.size() != 1 || length != 13) {
                png.error = "IHDR not first, or not of 13 bytes";
                return png;
            }
            png.width = be32(data);
            png.height = be32(data + 4);
            png.bit_depth = data[8];
            png.colour_type = data[9];
            png.interlace = data[12];
            if (data[10] != 0 || data[11] != 0 || png.interlace != 0) {
                png.error = "compression, filter or interlace method not 0";
                return png;
            }
        } else if (type == "PLTE") {
            png.palette.assign(data, data + length);
        } else if (type == "IDAT") {
            compressed.insert(compressed.end(), data, data + length);
        }
        at += 12 + std::size_t{length};
    }
    if (png.chunks.empty() || png.chunks.front() != "IHDR" || png.chunks.back() != "IEND") {
        png.error = "no IHDR first or no IEND last";
        return png;
    }
    const std::size_t bits = png.bit_depth;
    // One index per pixel: an image with more channels would inflate to more than this and be
    // refused below.
    const std::size_t row = (png.width * bits + 7) / 8;
    // The spare byte lets data that are one byte too long inflate and then fail the length check.
    // It also keeps the buffer from being empty when the height is 0.
    std::vector<std::uint8_t> raw((row + 1) * png.height + 1);
    uLongf raw_length = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &raw_length, compressed.data(), static_cast<uLong>(compressed.size())) !=
            Z_OK ||
        raw_length != (row + 1) * png.height) {
        png.error = "the IDAT data do not inflate to the rows";
        return png;
    }
    // The row above the first one counts as zeros.
    std::vector<std::uint8_t> previous(row, 0), current(row);
    for (std::size_t y = 0; y < png.height; ++y) {
        const std::uint8_t filter = raw[y * (row + 1)];
        const std::uint8_t* in = &raw[y * (row + 1) + 1];
        for (std::size_t i = 0; i < row; ++i) {
            // Filters work on bytes. The left neighbour is one byte back at each depth, since an
            // index takes at most 8 bits.
            const unsigned a = i > 0 ? current[i - 1] : 0, b = previous[i], c = i > 0 ? previous[i - 1] : 0;
            const unsigned predicted = filter == 0   ? 0
                                       : filter == 1 ? a
                                       : filter == 2 ? b
                                       : filter == 3 ? (a + b) / 2
                                                     : paeth(a, b, c);
            // The sum is meant to wrap at 256, which the cast does.
            current[i] = static_cast<std::uint8_t>(in[i] + predicted);
        }
        if (filter > 4) {
            png.error = "an unknown filter";
            return png;
        }
        for (std::size_t x = 0; x < png.width; ++x) {
            const std::size_t bit = x * bits;
            const unsigned byte = current[bit / 8];
            // Leftmost pixel in the high bits: at depth 4, x = 0 shifts by 4 and x = 1 by 8 - 4 -
            // 4 = 0.
            png.indices.push_back(
                static_cast<std::uint8_t>((byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1)));
        }
        previous = current;
    }
    return png;
}

}  // namespace pngtest
