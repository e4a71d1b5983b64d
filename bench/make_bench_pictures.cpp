// Writes the benchmark pictures as LFL files: make_bench_pictures DIR
// gives DIR/real.lfl, DIR/random.lfl, DIR/scene.lfl and DIR/tall.lfl.
#include <cstdio>
#include <string>

#include "bench/bench_pictures.h"
#include "tests/test_support.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_bench_pictures DIR\n");
        return 2;
    }
    for (const auto& name : benchpictures::picture_names()) {
        testsupport::write_file(std::string(argv[1]) + "/" + name + ".lfl",
                                lfltest::make_lfl(benchpictures::make_picture(name)));
    }
    return 0;
}
