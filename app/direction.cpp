#include "app/direction.h"

#include <cstring>

namespace {

// True when the last component of path ends in extension (".png"), compared
// in ASCII without regard to case, with a name before it: a file called
// ".png" has no extension, as on every system's file manager.
bool has_extension(const char* path, const char* extension) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            name = p + 1;
        }
    }
    const std::size_t name_length = std::strlen(name);
    const std::size_t extension_length = std::strlen(extension);
    if (name_length <= extension_length) {
        return false;
    }
    const char* tail = name + name_length - extension_length;
    for (std::size_t i = 0; i < extension_length; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != extension[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

Direction choose_direction(const char* infile, const char* outfile) {
    if (has_extension(outfile, ".lfl")) {
        if (has_extension(infile, ".png")) {
            return Direction::png_to_lfl;
        }
        if (has_extension(infile, ".pcx")) {
            return Direction::pcx_to_lfl;
        }
    }
    if (has_extension(outfile, ".png")) {
        return Direction::lfl_to_png;
    }
    return Direction::lfl_to_pcx;
}
