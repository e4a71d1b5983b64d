// The conversion itself, once both files are open: the one sequence of steps
// that the program, its tests and its fuzz target all run.
#pragma once

#include <cstdio>

#include "lfl/lfl_reader.h"
#include "pcx/pcx_writer.h"

enum class ConversionResult {
    written,    // the whole PCX file went to the sink; its close decides the status
    no_memory,  // reported on messages; an existing output is left as it was, a new one empty
    not_cut,    // the existing output could not be cut to empty; nothing was written
};

// Reads the header, prints the progress line on messages, obtains the pixel
// store and the decoder's memory, cuts the output to empty, decodes the
// picture, closes the input and writes the PCX file. The input is closed on
// every path; the output is left open for the caller to close.
ConversionResult convert(LflSource& source, PcxSink& sink, const char* infile, std::FILE* messages);
