// The conversion itself, once both files are open: the one sequence of steps
// that the program, its tests and its fuzz target all run.
#pragma once

#include <cstdio>

#include "lfl/lfl_reader.h"
#include "pcx/pcx_writer.h"
#include "png/png_writer.h"

enum class ConversionResult {
    written,      // the whole output file went to the sink; its close decides the status
    no_memory,    // reported on messages; the output is left as it was
    read_failed,  // reported on messages; the output is left as it was
    not_cut,      // the existing output could not be cut to empty; nothing was written
    empty_png,    // reported on messages: a PNG file has no empty picture; the output is left as it was
    not_written,  // the compressor failed while the file was written: a failed write
};

// Reads the header, prints the progress line on messages, obtains the pixel
// store and the decoder's memory, decodes the whole picture and closes the
// input; only then cuts the output to empty and writes the PCX file. The
// input is closed on every path; the output is left open for the caller to
// close. A caller that shows the picture itself (the web page) gives
// picture, which then receives the decoded pixels once they are written.
ConversionResult convert(LflSource& source, PcxSink& sink, const char* infile, std::FILE* messages,
                         IndexedImage* picture = nullptr);

// The same steps, writing an indexed PNG file of the PCX file's pixels and
// colours.
ConversionResult convert_to_png(LflSource& source, PngSink& sink, const char* infile, std::FILE* messages);

// Prints the line for a picture too large for memory, of the size header gives.
void report_no_memory(std::FILE* messages, const LflHeader& header);
