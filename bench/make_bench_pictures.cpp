// Writes the benchmark pictures as LFL files: make_bench_pictures DIR
// gives DIR/real.lfl, DIR/short-runs-wide.lfl, DIR/short-runs-tall.lfl, ...
#include <cstdio>
#include <string>

#include "bench/bench_pictures.h"
#include "tests/test_support.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_bench_pictures DIR\n");
        return 2;
    }
    // One line per picture on standard output: its name, width and height.
    for (const auto& name : benchpictures::picture_names()) {
        const lfltest::Picture picture = benchpictures::make_named_picture(name);
        testsupport::write_file(std::string(argv[1]) + "/" + name + ".lfl", lfltest::make_lfl(picture));
        std::printf("%s %u %u\n", name.c_str(), static_cast<unsigned>(picture.width),
                    static_cast<unsigned>(picture.height));
    }
    return 0;
}
