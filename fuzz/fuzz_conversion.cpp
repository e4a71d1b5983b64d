// Fuzzes the whole conversion on arbitrary bytes taken as the content of an
// LFL file, read as stored (inverted) and as already decoded (-d), through
// the program's own conversion steps over files in a temporary folder.
//
// What must hold for every input: the PCX file is exactly what the format's
// rules give for the picture that the decoding rules give, followed pixel by
// pixel; and the fast and plain forms of the decoder and of the row encoder
// give the same bytes as each other.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/conversion.h"
#include "tests/lfl_builder.h"
#include "tests/reference_pcx.h"
#include "tests/strict_pcx_reader.h"
#include "tests/test_support.h"

namespace {

// Pictures of more pixels than this are skipped, so that the fuzzer stays
// fast. What this leaves out: the huge-page store (2 MiB and more) and the
// bands narrower than 256 columns (pictures taller than 4096 rows); the
// tests reach both.
constexpr std::size_t kMaxPixels = 1 << 18;

void fail(const char* what, bool already_decoded) {
    std::fprintf(stderr, "conversion check failed (%s): %s\n", already_decoded ? "-d" : "inverted", what);
    std::abort();
}

// The fuzzer's files, made once: the input and the output.
struct Files {
    testsupport::TempDir dir;
    std::string input = dir.file("in.lfl"), first = dir.file("first.pcx");
};

std::unique_ptr<LflSource> open_input(const Files& files, bool already_decoded) {
    return lfltest::source_over(std::fopen(files.input.c_str(), "rb"), already_decoded);
}

void check_conversion(const Files& files, const testsupport::Bytes& file, bool already_decoded,
                      std::FILE* messages) {
    const lfltest::HeaderFields header = lfltest::reference_header(file, already_decoded);
    if (std::size_t{header.width()} * header.height > kMaxPixels) {
        return;
    }
    const lfltest::Picture expected = lfltest::reference_decode(file, already_decoded);

    // The program's conversion, with the build's forms.
    auto source = open_input(files, already_decoded);
    PcxSink sink;
    sink.file = std::fopen(files.first.c_str(), "wb");
    if (convert(*source, sink, "fuzz.lfl", messages) != ConversionResult::written) {
        fail("no memory for a small picture", already_decoded);
    }
    std::fclose(sink.file);
    if (testsupport::read_file(files.first) !=
        pcxtest::reference_pcx(expected.pixels, expected.width, expected.height)) {
        fail("the PCX file differs from the rules", already_decoded);
    }

    // The two forms of the decoder, and of the row encoder, side by side.
    IndexedImage fast, plain;
    DecodeMemory memory;
    if (!allocate_pixels(fast, expected.width, expected.height) ||
        !allocate_pixels(plain, expected.width, expected.height) || !allocate_decode_memory(memory, fast)) {
        fail("no memory for a small picture", already_decoded);
    }
    auto source_fast = open_input(files, already_decoded), source_plain = open_input(files, already_decoded);
    seek_to(*source_fast, header.data_offset);
    seek_to(*source_plain, header.data_offset);
    decode_columns_fast(*source_fast, fast, memory);
    decode_columns_plain(*source_plain, plain);
    close_source(*source_fast);
    close_source(*source_plain);
    for (std::size_t y = 0; y < fast.height && fast.width > 0; ++y) {
        if (!std::equal(row_pixels(fast, y), row_pixels(fast, y) + fast.width, row_pixels(plain, y))) {
            fail("the fast and plain decoders differ", already_decoded);
        }
    }
    // The fast form codes into the writer's own row buffer, whose end a
    // sanitizer sees.
    PcxSink rows;
    if (!allocate_row_codes(rows, fast.width)) {
        fail("no memory for a small picture", already_decoded);
    }
    testsupport::Bytes plain_codes(row_codes_size(fast.width));
    for (std::size_t y = 0; y < fast.height && fast.width > 0; ++y) {
        const std::size_t n = encode_row_fast(row_pixels(fast, y), fast.width, rows.row_codes.get());
        if (n != encode_row_plain(row_pixels(fast, y), fast.width, plain_codes.data()) ||
            !std::equal(plain_codes.begin(), plain_codes.begin() + static_cast<long>(n),
                        rows.row_codes.get())) {
            fail("the fast and plain row encoders differ", already_decoded);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Files files;
    static std::FILE* messages = std::fopen("/dev/null", "w");
    const testsupport::Bytes file(data, data + size);
    testsupport::write_file(files.input, file);
    check_conversion(files, file, false, messages);
    check_conversion(files, file, true, messages);
    return 0;
}
