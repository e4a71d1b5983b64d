// Microbenchmarks of the decoder and the writer, per pixel.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

#include "bench/bench_pictures.h"
#include "lfl/lfl_reader.h"
#include "pcx/pcx_writer.h"
#include "tests/test_support.h"

namespace {

struct Prepared {
    testsupport::Bytes lfl;  // the whole file, stored inverted
    IndexedImage image;      // decoded
};

// Pictures are made once and shared by the benchmarks.
Prepared& prepared(const std::string& name) {
    static std::map<std::string, Prepared> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        const lfltest::Picture picture = benchpictures::make_picture(name);
        Prepared p;
        p.lfl = lfltest::make_lfl(picture);
        allocate_pixels(p.image, picture.width, picture.height);
        std::copy(picture.pixels.begin(), picture.pixels.end(), p.image.pixels.get());
        it = cache.emplace(name, std::move(p)).first;
    }
    return it->second;
}

void per_pixel(benchmark::State& state, const IndexedImage& image) {
    state.counters["pixels"] = static_cast<double>(pixel_count(image));
    state.counters["time_per_pixel"] =
        benchmark::Counter(static_cast<double>(pixel_count(image)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_decode_columns(benchmark::State& state, const std::string& name) {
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
        seek_to(*source, 12);
        decode_columns(*source, image, memory);
        close_source(*source);
        benchmark::DoNotOptimize(image.pixels.get());
    }
    per_pixel(state, image);
}

void BM_write_pcx(benchmark::State& state, const std::string& name) {
    Prepared& p = prepared(name);
    for (auto _ : state) {
        std::FILE* null = std::fopen("/dev/null", "wb");
        PcxSink sink{null};
        write_pcx(sink, p.image.pixels.get(), p.image.width, p.image.height);
        std::fclose(null);
    }
    per_pixel(state, p.image);
}

}  // namespace

BENCHMARK_CAPTURE(BM_decode_columns, real_320x128, std::string("real"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_decode_columns, random_65528x128, std::string("random"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_decode_columns, scene_65528x128, std::string("scene"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_decode_columns, tall_2048x32760, std::string("tall"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_write_pcx, real_320x128, std::string("real"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_write_pcx, random_65528x128, std::string("random"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_write_pcx, scene_65528x128, std::string("scene"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_write_pcx, tall_2048x32760, std::string("tall"))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
