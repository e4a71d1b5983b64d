// The names' extensions choose which way a run converts.
#include "app/direction.h"

#include <gtest/gtest.h>

namespace {

struct DirectionCase {
    const char* infile;
    const char* outfile;
    Direction expected;
};

// The output's name weighs most: one ending in .png gives lfl_to_png whatever the input is called.
// With an output ending in .lfl the input's name counts too, and there .png and .pcx turn the run
// around; the other pairs fall back to lfl_to_pcx. The rows room.png.pcx and room.pngx pin down
// that the last extension counts, and that it must match whole.
const DirectionCase kDirectionCases[] = {
    {"room.lfl", "room.pcx", Direction::lfl_to_pcx},
    {"room.lfl", "room", Direction::lfl_to_pcx},
    {"room.lfl", "room.lfl", Direction::lfl_to_pcx},
    {"room.dat", "room.gif", Direction::lfl_to_pcx},
    {"room.lfl", "room.png", Direction::lfl_to_png},
    {"ROOM.LFL", "ROOM.PNG", Direction::lfl_to_png},
    {"room.lfl", "out/Room.Png", Direction::lfl_to_png},
    {"room", "room.png", Direction::lfl_to_png},
    {"room.png", "room.png", Direction::lfl_to_png},
    {"room.pcx", "room.png", Direction::lfl_to_png},
    {"room.png", "room.lfl", Direction::png_to_lfl},
    {"Room.PNG", "ROOM.Lfl", Direction::png_to_lfl},
    {"room.pcx", "room.lfl", Direction::pcx_to_lfl},
    {"pics\\ROOM.PCX", "room.LFL", Direction::pcx_to_lfl},
    {"room.gif", "room.lfl", Direction::lfl_to_pcx},
    {"room.png", "room.pcx", Direction::lfl_to_pcx},
    // A name that is only the extension, or has it in a folder's name, has none.
    {"room.lfl", ".png", Direction::lfl_to_pcx},
    {"room.lfl", "out/.png", Direction::lfl_to_pcx},
    {"room.lfl", "x.png/room", Direction::lfl_to_pcx},
    {".png", "room.lfl", Direction::lfl_to_pcx},
    {"room.lfl", "room.png.pcx", Direction::lfl_to_pcx},
    {"room.lfl", "room.pngx", Direction::lfl_to_pcx},
};

TEST(Direction, TheNamesExtensionsInAnyCaseChooseIt) {
    for (const DirectionCase& c : kDirectionCases) {
        // Both names go into the message because the cases share one test and a failed EXPECT_EQ
        // lets the loop go on.
        EXPECT_EQ(choose_direction(c.infile, c.outfile), c.expected) << c.infile << " -> " << c.outfile;
    }
}

}  // namespace
