// Which way a run converts, chosen by the extensions of the two names: an
// LFL picture into PCX (every pair of names not listed below, as the program
// always did), an LFL picture into PNG (an output name ending in .png), or a
// PNG or PCX picture back into LFL (an input ending in .png or .pcx with an
// output ending in .lfl). Extensions match in any letter case.
#pragma once

enum class Direction { lfl_to_pcx, lfl_to_png, png_to_lfl, pcx_to_lfl };

Direction choose_direction(const char* infile, const char* outfile);
