// Writes the pictures the web page's test converts: make_test_pictures DIR
// gives DIR/golden-1.lfl, ... (the golden pictures) and DIR/too-large.lfl,
// a header alone whose picture of 65528 x 65535 pixels no 32-bit address
// space holds. One line per file on standard output: its name, then "-d"
// where it is converted with that option, or "-".
#include <cstdio>
#include <string>

#include "tests/golden_table.h"
#include "tests/lfl_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_test_pictures DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    int number = 0;
    for (const goldentest::Golden& g : goldentest::goldens()) {
        const std::string name = "golden-" + std::to_string(++number) + ".lfl";
        testsupport::write_file(dir + "/" + name, g.lfl);
        std::printf("%s %s\n", name.c_str(), g.already_decoded ? "-d" : "-");
    }
    lfltest::LflLayout layout;
    layout.stored_width = 65528;
    layout.height = 65535;
    testsupport::write_file(dir + "/too-large.lfl", lfltest::make_lfl(layout, {}));
    std::printf("too-large.lfl -\n");
    return 0;
}
