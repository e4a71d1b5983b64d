// trovane: converts one picture of an LFL data file into a PCX image.
//
//   trovane infile outfile [options]
//
// Everything is reported on standard output. Exit status: 0 when the usage is
// shown or the conversion finished, 1 when a file cannot be opened or read or
// the picture does not fit in memory, 255 when the output could not be written.

#include <cstdio>

#include "app/conversion.h"
#include "app/files.h"

namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusError = 1;  // a file or the memory could not be had, or the input read
// A failed write ends the program with -1, which the system gives callers
// as 255; scripts test for it.
constexpr int kStatusWriteFailed = 255;

// The input, with its block of the file: too large for the stack.
LflSource input_source;

void print_usage() {
    std::puts("usage: trovane infile outfile [options]");
    std::puts("");
    std::puts("options: -d  (lfl file already decoded)");
}

// Options follow the two paths; "-d" is recognised by its first two
// characters only, so "-dx" counts too.
bool scan_already_decoded(int argc, char** argv) {
    bool already_decoded = false;
    for (int i = 3; i < argc; ++i) {
        if (argv[i][0] == '-' && argv[i][1] == 'd') {
            already_decoded = true;
        }
    }
    return already_decoded;
}

}  // namespace

int main(int argc, char** argv) {
    prepare_process(argc, argv);

    // Arguments.
    std::puts("TROVANE v1.0 - Convert (AMIGA) .LFL files to PCX images");
    std::puts("Code: Dukavine.");
    if (argc <= 2) {
        print_usage();
        return kStatusOk;
    }
    const char* infile = argv[1];
    const char* outfile = argv[2];
    LflSource& source = input_source;
    source.already_decoded = scan_already_decoded(argc, argv);

    // Open both files, the input first so that a bad input touches no output.
    std::FILE* input_file = nullptr;
    const OpenStatus input = open_input(infile, input_file);
    if (input == OpenStatus::no_memory) {
        report_no_memory(stdout, LflHeader{});  // no size is known yet
        return kStatusError;
    }
    if (input != OpenStatus::ok) {
        std::printf("Error opening LFL file %s\n", infile);
        return kStatusError;
    }
    open_source(source, input_file);
    PcxSink sink;
    bool created = false;
    const OpenStatus output = open_output(outfile, input_file, sink.file, created);
    if (output != OpenStatus::ok) {
        if (output == OpenStatus::is_input) {
            std::printf("Error opening PCX file %s (it is the LFL file)\n", outfile);
        } else if (output == OpenStatus::no_memory) {
            report_no_memory(stdout, read_lfl_header(source));
        } else {
            std::printf("Error opening PCX file %s\n", outfile);
        }
        close_source(source);
        return kStatusError;
    }

    // Header, progress line, decode, write and close; the conversion closes
    // the input on every path. An output it did not write is let go, and
    // removed if this run created it.
    int status = kStatusError;
    switch (convert(source, sink, infile, stdout)) {
    case ConversionResult::written:
        return close_output(sink.file) == 0 && !sink.write_failed ? kStatusOk : kStatusWriteFailed;
    case ConversionResult::no_memory:
    case ConversionResult::read_failed:
        break;
    case ConversionResult::not_cut:
        status = kStatusWriteFailed;
        break;
    }
    discard_output(outfile, sink.file, created);
    return status;
}
