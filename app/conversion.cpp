#include "app/conversion.h"

#include <utility>

#include "app/files.h"

namespace {

void report_read_error(std::FILE* messages, const char* infile) {
    std::fprintf(messages, "Error reading LFL file %s\n", infile);
}

}  // namespace

void report_no_memory(std::FILE* messages, const LflHeader& header) {
    std::fprintf(messages, "Error allocating memory for a picture of %u x %u pixels\n",
                 static_cast<unsigned>(header.strip_count * kStripWidth),
                 static_cast<unsigned>(header.height));
}

namespace {

// The output a conversion writes: one of the two sinks.
struct OutputPlan {
    PcxSink* pcx = nullptr;
    PngSink* png = nullptr;
};

// The output's own memory, obtained with the picture's before anything is
// decoded.
bool allocate_output_memory(const OutputPlan& output, std::uint16_t width) {
    return output.pcx != nullptr ? allocate_row_codes(*output.pcx, width)
                                 : allocate_png_memory(*output.png, width);
}

// Header, progress line, memory and the whole picture, into image: written
// when all of it was had, for the output to be written; otherwise the
// failure, reported on messages. The header is used as it stands, unless it
// could not be read at all. The line is flushed so that it is seen while a
// large picture decodes, and comes before anything a later failure prints.
ConversionResult read_picture(LflSource& source, const OutputPlan& output, const char* infile,
                              std::FILE* messages, IndexedImage& image) {
    const LflHeader header = read_lfl_header(source);
    if (source.read_failed) {
        report_read_error(messages, infile);
        return ConversionResult::read_failed;
    }
    std::fprintf(messages, "Reading from %u in %s... (width %u, height %u)\n",
                 static_cast<unsigned>(header.data_offset), infile, static_cast<unsigned>(header.strip_count),
                 static_cast<unsigned>(header.height));
    std::fflush(messages);
    seek_to(source, header.data_offset);

    const auto width = static_cast<std::uint16_t>(header.strip_count * kStripWidth);
    if (output.png != nullptr && !png_can_hold(width, header.height)) {
        std::fprintf(messages, "Error writing PNG file: it cannot hold a picture of %u x %u pixels\n",
                     static_cast<unsigned>(width), static_cast<unsigned>(header.height));
        return ConversionResult::empty_png;
    }
    // The decoder's band goes when this returns, before the output is
    // written, so that the output's buffer does not add to the most memory
    // held at once.
    DecodeMemory memory;
    if (!allocate_pixels(image, width, header.height) || !allocate_decode_memory(memory, image) ||
        !allocate_output_memory(output, width)) {
        report_no_memory(messages, header);
        return ConversionResult::no_memory;
    }
    decode_columns(source, image, memory);
    if (source.read_failed) {
        report_read_error(messages, infile);
        return ConversionResult::read_failed;
    }
    return ConversionResult::written;
}

// Memory, then the whole picture, then the output: an existing file is cut
// only once the conversion is sure to go ahead, so a picture too large for
// memory, or an input that cannot be read, leaves it whole.
ConversionResult read_and_cut(LflSource& source, const OutputPlan& output, std::FILE* file,
                              const char* infile, std::FILE* messages, IndexedImage& image) {
    const ConversionResult read = read_picture(source, output, infile, messages, image);
    close_source(source);
    if (read != ConversionResult::written) {
        return read;
    }
    return cut_to_empty(file) ? ConversionResult::written : ConversionResult::not_cut;
}

}  // namespace

ConversionResult convert(LflSource& source, PcxSink& sink, const char* infile, std::FILE* messages,
                         IndexedImage* picture) {
    IndexedImage image;
    OutputPlan output;
    output.pcx = &sink;
    const ConversionResult result = read_and_cut(source, output, sink.file, infile, messages, image);
    if (result != ConversionResult::written) {
        return result;
    }
    write_pcx(sink, image.pixels.get(), image.stride, image.width, image.height);
    if (picture != nullptr) {
        *picture = std::move(image);
    }
    return ConversionResult::written;
}

ConversionResult convert_to_png(LflSource& source, PngSink& sink, const char* infile, std::FILE* messages) {
    IndexedImage image;
    OutputPlan output;
    output.png = &sink;
    const ConversionResult result = read_and_cut(source, output, sink.file, infile, messages, image);
    if (result != ConversionResult::written) {
        return result;
    }
    std::uint8_t palette[kBaseColours * 3];
    base_palette(palette);
    return write_png(sink, image.pixels.get(), image.stride, image.width, image.height, palette, kBaseColours)
               ? ConversionResult::written
               : ConversionResult::not_written;
}
