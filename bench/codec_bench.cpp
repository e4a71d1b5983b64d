// Microbenchmarks of the decoder and the writer, per pixel, on every
// benchmark picture and with both forms of each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

#include "bench/bench_pictures.h"
#include "lfl/lfl_reader.h"
#include "lfl/lfl_writer.h"
#include "pcx/pcx_writer.h"
#include "tests/test_support.h"

namespace {

// One benchmark picture in both shapes: the file's bytes are the input of decode, the pixels that
// of the writers.
struct Prepared {
    testsupport::Bytes lfl;  // the whole file, stored inverted
    IndexedImage image;      // decoded
};

// Pictures are made once and shared by the benchmarks.
Prepared& prepared(const std::string& name) {
    // A map keeps its elements in place when others are added, so the references handed out stay
    // valid until the program ends.
    static std::map<std::string, Prepared> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        const lfltest::Picture picture = benchpictures::make_named_picture(name);
        Prepared p;
        p.lfl = lfltest::make_lfl(picture);
        allocate_pixels(p.image, picture.width, picture.height);
        // Copied row by row through row_pixels, which alone knows where each row of the image
        // starts; the picture's own rows follow one another directly.
        for (std::size_t y = 0; y < picture.height; ++y) {
            const auto row = picture.pixels.begin() + static_cast<long>(y * picture.width);
            std::copy(row, row + picture.width, row_pixels(p.image, y));
        }
        // Moved in, because the image owns its pixels through a unique pointer and cannot be
        // copied.
        it = cache.emplace(name, std::move(p)).first;
    }
    return it->second;
}

// The library multiplies the value by the iterations, divides by the time and then inverts it.
// Counting in units of 1e9 pixels makes seconds per unit equal to nanoseconds per pixel: 1000
// passes over 40960 pixels in 0.04096 s give 1.
void per_pixel(benchmark::State& state, const IndexedImage& image) {
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(pixel_count(image)) / 1e9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Decodes into an image of its own, so the shared one stays as it is. The buffers and the
// temporary file are made before the loop and cost no measured time, but opening and closing the
// file are part of each pass.
void decode(benchmark::State& state, const std::string& name, bool fast) {
    Prepared& p = prepared(name);
    IndexedImage image;
    DecodeMemory memory;
    allocate_pixels(image, p.image.width, p.image.height);
    allocate_decode_memory(memory, image);
    testsupport::TempDir dir;
    testsupport::write_file(dir.file("in.lfl"), p.lfl);
    const auto source = std::make_unique<LflSource>();
    for (auto _ : state) {
        open_source(*source, std::fopen(dir.file("in.lfl").c_str(), "rb"));
        // Goes straight to the pixel data behind the 12-byte header, whose fields are not read:
        // the size is already known from the prepared image.
        seek_to(*source, 12);
        if (fast) {
            decode_columns_fast(*source, image, memory);
        } else {
            decode_columns_plain(*source, image);
        }
        close_source(*source);
        // Keeps the compiler from dropping the decoding as work whose result nobody uses.
        benchmark::DoNotOptimize(image.pixels.get());
    }
    per_pixel(state, image);
}

// Each row coded into the row buffer and written with one fwrite, as
// write_pcx does.
void write(benchmark::State& state, const std::string& name, bool fast) {
    Prepared& p = prepared(name);
    PcxSink sink;
    allocate_row_codes(sink, p.image.width);
    std::uint8_t* const codes = sink.row_codes.get();
    for (auto _ : state) {
        // The null device takes the disk out of the figures, while the cost of the fwrite calls
        // stays in.
        sink.file = std::fopen("/dev/null", "wb");
        for (std::size_t y = 0; y < p.image.height; ++y) {
            const std::uint8_t* row = row_pixels(p.image, y);
            // Both forms fill the same buffer from its start and give the number of bytes used, so
            // each row overwrites the last.
            const std::size_t n = fast ? encode_row_fast(row, p.image.width, codes)
                                       : encode_row_plain(row, p.image.width, codes);
            std::fwrite(codes, 1, n, sink.file);
        }
        std::fclose(sink.file);
    }
    per_pixel(state, p.image);
}

// The LFL writer's shortest coding, planned and written, against the
// greedy coding of the LFL test helper (the longer of a literal and a copy
// run at each pixel), with the sizes of both.
void write_lfl_shortest(benchmark::State& state, const std::string& name) {
    // Codes a copy, so that the picture shared with the other benchmarks is not touched.
    Prepared& p = prepared(name);
    IndexedImage image;
    allocate_pixels(image, p.image.width, p.image.height);
    for (std::size_t y = 0; y < image.height; ++y) {
        std::copy(row_pixels(p.image, y), row_pixels(p.image, y) + image.width, row_pixels(image, y));
    }
    LflCodingMemory memory;
    allocate_coding_memory(memory, image);
    testsupport::Bytes out;
    std::uint64_t coded = 0;
    for (auto _ : state) {
        coded = plan_shortest_coding(image, memory);
        // The size is known only after planning, and the sink below takes the buffer's address, so
        // the resize must come between the two. From the second pass on the size is the same and
        // nothing is allocated.
        out.resize(kLflHeaderSize + coded);
        write_lfl(image, memory, coded, false, LflSink{nullptr, out.data(), out.size()});
        benchmark::DoNotOptimize(out.data());
    }
    per_pixel(state, image);
    // Counts the pixel codes without the header, to compare with the greedy coding's figure.
    state.counters["bytes"] = static_cast<double>(coded);
}

// Makes the picture anew, since the cache keeps only its file and its decoded image; the cached
// image serves just for the pixel count. The time includes building the returned bytes in each
// pass.
void write_lfl_greedy(benchmark::State& state, const std::string& name) {
    const lfltest::Picture picture = benchpictures::make_named_picture(name);
    std::size_t coded = 0;
    for (auto _ : state) {
        coded = lfltest::encode_pixels(picture).size();
    }
    per_pixel(state, prepared(name).image);
    state.counters["bytes"] = static_cast<double>(coded);
}

}  // namespace

// Benchmarks are registered at run time because their names are built from the picture list, as in
// "decode_columns/fast/noise-wide". The 11 pictures give 44 benchmarks here, two forms of decoding
// and of encoding each, and 22 in the loop below.
int main(int argc, char** argv) {
    for (const std::string& name : benchpictures::picture_names()) {
        for (bool fast : {true, false}) {
            const std::string form = fast ? "fast/" : "plain/";
            benchmark::RegisterBenchmark(("decode_columns/" + form + name).c_str(), decode, name, fast)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("encode_rows/" + form + name).c_str(), write, name, fast)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const std::string& name : benchpictures::picture_names()) {
        benchmark::RegisterBenchmark(("write_lfl/shortest/" + name).c_str(), write_lfl_shortest, name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("write_lfl/greedy/" + name).c_str(), write_lfl_greedy, name)
            ->Unit(benchmark::kMillisecond);
    }
    // Reads the library's own options, such as a filter on the names, so it must come before the
    // run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
