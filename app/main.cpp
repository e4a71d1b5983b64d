// trovane: converts one picture of an LFL data file into a PCX image, or an
// indexed PNG image when the output's name ends in .png.
//
//   trovane infile outfile [options]
//   trovane infile outfile --thumbnail SIZE
//
// Everything is reported on standard output. Exit status: 0 when the usage is
// shown or the conversion finished, 1 when a file cannot be opened or read or
// the picture does not fit in memory, 255 when the output could not be written.
// A thumbnail is made quietly, with the same statuses (app/thumbnail.h).

#include <cstdio>
#include <cstring>

#include "app/conversion.h"
#include "app/direction.h"
#include "app/encoding.h"
#include "app/files.h"
#include "app/thumbnail.h"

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

// The thumbnail's option with its size, anywhere after the two paths; the
// size is the argument after it. Null when there is none.
const char* scan_thumbnail_size(int argc, char** argv) {
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], kThumbnailOption) == 0) {
            return i + 1 < argc ? argv[i + 1] : "";
        }
    }
    return nullptr;
}

// Writes the picture in the format the output's name asks for and gives
// the exit status: once the output is closed, when the conversion wrote it
// (written); otherwise the output is left open for the caller.
int convert_and_close(Direction direction, LflSource& source, std::FILE* output, const char* infile,
                      bool& written) {
    ConversionResult result;
    written = false;
    if (direction == Direction::lfl_to_png) {
        PngSink sink;
        sink.file = output;
        result = convert_to_png(source, sink, infile, stdout);
        if (result == ConversionResult::written) {
            written = true;
            return close_output(output) == 0 && !sink.write_failed ? kStatusOk : kStatusWriteFailed;
        }
    } else {
        PcxSink sink;
        sink.file = output;
        result = convert(source, sink, infile, stdout);
        if (result == ConversionResult::written) {
            written = true;
            return close_output(output) == 0 && !sink.write_failed ? kStatusOk : kStatusWriteFailed;
        }
    }
    switch (result) {
    case ConversionResult::not_cut:
    case ConversionResult::not_written:
        return kStatusWriteFailed;
    default:
        return kStatusError;
    }
}

}  // namespace

int main(int argc, char** argv) {
    prepare_process(argc, argv);

    // A file manager's thumbnail: nothing is printed.
    const char* thumbnail_size = argc > 2 ? scan_thumbnail_size(argc, argv) : nullptr;
    if (thumbnail_size != nullptr) {
        unsigned size = 0;
        if (!parse_thumbnail_size(thumbnail_size, size)) {
            return kStatusError;
        }
        input_source.already_decoded = scan_already_decoded(argc, argv);
        return make_thumbnail(input_source, argv[1], argv[2], size);
    }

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
    const Direction direction = choose_direction(infile, outfile);
    const char* output_format = direction == Direction::lfl_to_png ? "PNG" : "PCX";
    if (direction == Direction::lfl_to_png && !png_writer_available()) {
        std::printf("Error writing PNG file %s: this build of trovane writes PCX files only\n", outfile);
        return kStatusError;
    }

    // A PNG or PCX picture back into LFL, where "-d" writes the bytes plain.
    switch (direction) {
    case Direction::png_to_lfl:
        return encode_file(infile, outfile, PictureFormat::png, source.already_decoded, stdout);
    case Direction::pcx_to_lfl:
        return encode_file(infile, outfile, PictureFormat::pcx, source.already_decoded, stdout);
    case Direction::lfl_to_pcx:
    case Direction::lfl_to_png:
        break;
    }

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
    std::FILE* output_file = nullptr;
    bool created = false;
    const OpenStatus output = open_output(outfile, input_file, output_file, created);
    if (output != OpenStatus::ok) {
        if (output == OpenStatus::is_input) {
            std::printf("Error opening %s file %s (it is the LFL file)\n", output_format, outfile);
        } else if (output == OpenStatus::no_memory) {
            report_no_memory(stdout, read_lfl_header(source));
        } else {
            std::printf("Error opening %s file %s\n", output_format, outfile);
        }
        close_source(source);
        return kStatusError;
    }

    // Header, progress line, decode, write and close; the conversion closes
    // the input on every path. An output it did not write is let go, and
    // removed if this run created it.
    bool written = false;
    const int status = convert_and_close(direction, source, output_file, infile, written);
    if (!written) {
        discard_output(outfile, output_file, created);
    }
    return status;
}
