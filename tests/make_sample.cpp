// Writes the sample picture that the repository ships, in stored (inverted) form.
#include <cstdio>

#include "tests/lfl_builder.h"
#include "tests/sample_scene.h"
#include "tests/test_support.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample file.lfl\n");
        return 2;
    }
    testsupport::write_file(argv[1], lfltest::make_lfl(lfltest::sample_scene()));
    return 0;
}
