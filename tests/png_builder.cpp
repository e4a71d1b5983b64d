/*
 * Assembles a whole PNG file in memory from rows that the caller has already packed. make_png
 * writes the signature and then appends IHDR, PLTE if there is a palette, one IDAT and IEND, each
 * framed by chunk with a length and a CRC. The IDAT data are the rows, each behind a filter byte
 * of 0, passed through stored_zlib, which copies them uncompressed. The rows are not checked
 * against the layout: they must hold at least height times the packed row size.
 */
#include "tests/png_builder.h"

#include <cstring>

namespace pngtest {

namespace {

void put_be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t crc32(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes) {
        crc ^= b;
        // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Both sums are reduced at each byte, so neither can overflow. The single byte 5 gives a = 6 and b
// = 6, hence 0x00060006.
std::uint32_t adler32(const Bytes& bytes) {
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// A zlib stream of stored blocks.
Bytes stored_zlib(const Bytes& data) {
    Bytes out{0x78, 0x01};
    std::size_t at = 0;
    // The test comes last so that empty data still get their one final block, of length 0. The
    // length field has 16 bits: 70000 bytes become blocks of 65535 and 4465.
    do {
        const std::size_t length = std::min<std::size_t>(data.size() - at, 65535);
        const bool last = at + length == data.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(length & 0xFF));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        // A stored block repeats its length inverted, low byte first like the length itself; the
        // Adler-32 at the end is high byte first.
        out.push_back(static_cast<std::uint8_t>(~length & 0xFF));
        out.push_back(static_cast<std::uint8_t>((~length >> 8) & 0xFF));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < data.size());
    put_be32(out, adler32(data));
    return out;
}

unsigned channels(unsigned colour_type) {
    switch (colour_type) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

}  // namespace

Bytes chunk(const char* type, const Bytes& data) {
    // The CRC covers the type and the data but not the length, so these two are joined first.
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    Bytes out;
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), typed.begin(), typed.end());
    put_be32(out, crc32(typed));
    return out;
}

Bytes make_png(const PngLayout& layout, const Bytes& rows) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put_be32(header, layout.width);
    put_be32(header, layout.height);
    header.insert(header.end(), {static_cast<std::uint8_t>(layout.bit_depth),
                                 static_cast<std::uint8_t>(layout.colour_type), 0, 0, 0});
    const Bytes ihdr = chunk("IHDR", header);
    out.insert(out.end(), ihdr.begin(), ihdr.end());
    if (!layout.palette.empty()) {
        const Bytes plte = chunk("PLTE", layout.palette);
        out.insert(out.end(), plte.begin(), plte.end());
    }
    // Rounded up to whole bytes: two 4-bit indices take 1 byte, three take 2.
    const std::size_t row_bytes =
        (std::size_t(layout.width) * channels(layout.colour_type) * layout.bit_depth + 7) / 8;
    Bytes filtered;
    for (unsigned y = 0; y < layout.height; ++y) {
        filtered.push_back(0);
        const auto start = rows.begin() + static_cast<std::ptrdiff_t>(y * row_bytes);
        filtered.insert(filtered.end(), start, start + static_cast<std::ptrdiff_t>(row_bytes));
    }
    const Bytes idat = chunk("IDAT", stored_zlib(filtered));
    out.insert(out.end(), idat.begin(), idat.end());
    const Bytes iend = chunk("IEND", {});
    out.insert(out.end(), iend.begin(), iend.end());
    return out;
}

Bytes rgb_png(unsigned width, unsigned height, const Bytes& rgb) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    return make_png(layout, rgb);
}

}  // namespace pngtest
