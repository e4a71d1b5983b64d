// Hostile input for the real program: whatever the bytes, it ends with the
// right status and lines, writes a PCX file of the right size that decodes to
// what the decoding rules give, and leaves its input as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "tests/lfl_builder.h"
#include "tests/pcx_reader.h"
#include "tests/test_support.h"

namespace {

using lfltest::Bytes;
using testsupport::file_exists;
using testsupport::kBanner;
using testsupport::progress_line;
using testsupport::read_file;
using testsupport::run_trovane;
using testsupport::TempDir;
using testsupport::write_file;

// The program runs with its address space capped here, so that a header
// asking for gigabytes meets an allocation failure rather than the machine's
// swap. Pictures up to a few hundred megabytes still convert.
constexpr unsigned long long kMemoryLimit = 768ull << 20;
constexpr std::size_t kMostPixels = 256u << 20;

struct Expected {
    int status = 0;
    std::string output;      // everything printed
    long long pcx_size = 0;  // -1: no output file may exist
    bool too_large = false;  // the allocation error is expected
    lfltest::Picture picture;
};

// The size of a row's coding: runs of equal values, at most 63 long; a run
// of one value below 0xC0 is a single byte, any other run two.
std::size_t row_coding_size(const std::uint8_t* row, std::size_t width) {
    std::size_t size = 0;
    for (std::size_t x = 0; x < width;) {
        std::size_t n = 1;
        while (n < 63 && x + n < width && row[x + n] == row[x]) ++n;
        size += (n == 1 && row[x] < 0xC0) ? 1 : 2;
        x += n;
    }
    return size;
}

// What a conversion of file must give, from the header's bytes and the
// decoding rules followed pixel by pixel.
Expected expect_conversion(const Bytes& file, bool already_decoded, const std::string& path) {
    auto plain = [&](std::size_t at) -> unsigned {
        const std::uint8_t stored = at < file.size() ? file[at] : 0xFF;
        return already_decoded ? stored : static_cast<std::uint8_t>(~stored);
    };
    auto word = [&](std::size_t at) { return plain(at) | (plain(at + 1) << 8); };
    const unsigned strips = word(4) >> 3, height = word(6), offset = word(10);
    Expected e;
    e.output = kBanner + progress_line(offset, path, strips, height);
    const std::size_t width = std::size_t{strips} * 8;
    if (width * height > kMostPixels) {
        e.too_large = true;
        e.status = 1;
        e.output += "Error allocating memory for a picture of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels\n";
        e.pcx_size = 0;  // created before the header was read, and left empty
        return e;
    }
    e.picture = lfltest::reference_decode(file, already_decoded);
    e.pcx_size = 128 + 769;
    for (std::size_t y = 0; y < height && width > 0; ++y) {
        e.pcx_size += static_cast<long long>(row_coding_size(&e.picture.pixels[y * width], width));
    }
    return e;
}

struct Case {
    std::string name;
    Bytes file;
    bool already_decoded;
};

void run_case(const Case& c) {
    SCOPED_TRACE(c.name + (c.already_decoded ? " (-d)" : ""));
    TempDir dir;
    const std::string in = dir.file("in.lfl"), out = dir.file("out.pcx");
    write_file(in, c.file);
    const Expected e = expect_conversion(c.file, c.already_decoded, in);
#ifdef TROVANE_SANITIZE
    // A sanitizer's runtime cannot live under the memory limit.
    if (e.too_large) return;
    const unsigned long long limit = 0;
#else
    const unsigned long long limit = kMemoryLimit;
#endif
    std::vector<std::string> args{in, out};
    if (c.already_decoded) args.push_back("-d");
    const auto r = run_trovane(args, limit);
    EXPECT_EQ(r.status, e.status);
    EXPECT_EQ(r.output, e.output);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(read_file(in), c.file) << "the input changed";
    const Bytes pcx = read_file(out);
    EXPECT_EQ(static_cast<long long>(pcx.size()), e.pcx_size);
    if (e.status == 0) {
        const auto decoded = pcxtest::read_pcx(pcx);
        EXPECT_EQ(decoded.error, "");
        EXPECT_EQ(decoded.pixels, e.picture.pixels);
    }
}

Bytes header(std::uint16_t width, std::uint16_t height, std::uint16_t offset, bool inverted,
             const Bytes& data = {}) {
    lfltest::LflLayout layout;
    layout.stored_width = width;
    layout.height = height;
    layout.data_offset = offset;
    layout.inverted = inverted;
    return lfltest::make_lfl(layout, data);
}

Bytes noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(random());
    return out;
}

Bytes first(Bytes bytes, std::size_t n) {
    bytes.resize(n);
    return bytes;
}

TEST(HostileInput, FileShorterThanTheHeader) {
    for (bool d : {false, true}) {
        const Bytes whole = header(16, 2, 12, !d);
        for (std::size_t length = 0; length <= 12; ++length) {
            run_case({"cut to " + std::to_string(length) + " bytes", first(whole, length), d});
        }
    }
}

TEST(HostileInput, DataOffsetAnywhere) {
    for (bool d : {false, true}) {
        Bytes file = header(16, 4, 12, !d, noise(40, 1));
        const std::size_t size = file.size();
        for (auto [name, offset] : {std::pair<const char*, std::size_t>{"offset 0", 0},
                                    {"offset inside the header", 6},
                                    {"offset at the end", size},
                                    {"offset past the end", size + 100},
                                    {"offset 65535", 65535}}) {
            Bytes f = file;
            const std::uint8_t low = offset & 0xFF, high = (offset >> 8) & 0xFF;
            f[10] = d ? low : static_cast<std::uint8_t>(~low);
            f[11] = d ? high : static_cast<std::uint8_t>(~high);
            run_case({name, f, d});
        }
    }
}

TEST(HostileInput, PixelDataCutShort) {
    for (bool d : {false, true}) {
        // Two whole runs, then a run code whose count byte would follow.
        const Bytes data{0x35, 0x8A, 0x07};
        const Bytes file = header(24, 10, 12, !d, data);
        run_case({"cut at a run code", first(file, 14), d});
        run_case({"cut at a count byte", file, d});
    }
}

TEST(HostileInput, ExtremeDimensions) {
    const std::uint16_t sizes[] = {0, 1, 7, 8, 65535};
    for (std::uint16_t w : sizes) {
        for (std::uint16_t h : sizes) {
            run_case({std::to_string(w) + " x " + std::to_string(h), header(w, h, 12, true, noise(64, w + h)),
                      false});
        }
    }
}

TEST(HostileInput, TallPicture) {
    for (bool d : {false, true}) run_case({"16 x 3000", header(16, 3000, 12, !d, noise(4000, 9)), d});
}

TEST(HostileInput, LargestHeaderValues) {
    for (bool d : {false, true}) run_case({"all fields 65535", header(65535, 65535, 65535, !d), d});
}

TEST(HostileInput, FilesThatAreNotPictures) {
    TempDir dir;
    const std::string lfl = dir.file("in.lfl");
    const Bytes content = header(16, 2, 12, true, noise(10, 3));
    write_file(lfl, content);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
    const struct {
        std::string in, out;
        int status;
        std::string output_tail;
        bool output_exists;
    } cases[] = {
        {lfl, lfl, 1, "Error opening PCX file " + lfl + " (it is the LFL file)\n", true},
        {dir.file("folder"), dir.file("a.pcx"), 1, "Error opening LFL file " + dir.file("folder") + "\n",
         false},
        {dir.file("pipe"), dir.file("b.pcx"), 1, "Error opening LFL file " + dir.file("pipe") + "\n", false},
        {"/dev/null", dir.file("c.pcx"), 1, "Error opening LFL file /dev/null\n", false},
        {lfl, "/dev/full", 255, progress_line(12, lfl, 2, 2), true},
    };
    for (const auto& c : cases) {
        const auto r = run_trovane({c.in, c.out});
        EXPECT_EQ(r.status, c.status) << c.in << " -> " << c.out;
        EXPECT_EQ(r.output, kBanner + c.output_tail);
        EXPECT_EQ(file_exists(c.out), c.output_exists) << c.out;
        EXPECT_EQ(read_file(lfl), content);
    }
}

}  // namespace
