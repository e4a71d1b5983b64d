#include "app/conversion.h"

#include "app/files.h"

namespace {

void report_read_error(std::FILE* messages, const char* infile) {
    std::fprintf(messages, "Error reading LFL file %s\n", infile);
}

void report_no_memory(std::FILE* messages, const IndexedImage& image) {
    std::fprintf(messages, "Error allocating memory for a picture of %u x %u pixels\n",
                 static_cast<unsigned>(image.width), static_cast<unsigned>(image.height));
}

// Header and progress line; the header is used as it stands, unless it
// could not be read at all. The line is flushed so that it is seen while a
// large picture decodes, and comes before anything a later failure prints.
// Then the pixel store and the decoder's memory. Closes the input and
// reports on every failure.
ConversionResult start_picture(LflSource& source, const char* infile, std::FILE* messages,
                               IndexedImage& image, DecodeMemory& memory) {
    const LflHeader header = read_lfl_header(source);
    if (source.read_failed) {
        report_read_error(messages, infile);
        close_source(source);
        return ConversionResult::read_failed;
    }
    std::fprintf(messages, "Reading from %u in %s... (width %u, height %u)\n",
                 static_cast<unsigned>(header.data_offset), infile, static_cast<unsigned>(header.strip_count),
                 static_cast<unsigned>(header.height));
    std::fflush(messages);
    seek_to(source, header.data_offset);
    const auto width = static_cast<std::uint16_t>(header.strip_count * kStripWidth);
    if (!allocate_pixels(image, width, header.height) || !allocate_decode_memory(memory, image)) {
        image.width = width;
        image.height = header.height;
        report_no_memory(messages, image);
        close_source(source);
        return ConversionResult::no_memory;
    }
    return ConversionResult::written;
}

// Decodes the whole picture and closes the input; then lets the decoder's
// band go, so that the output's buffer does not add to the most memory
// held at once, and cuts the output: an existing file is cut only once the
// conversion is sure to go ahead, so a picture too large for memory, or an
// input that cannot be read, leaves it whole.
ConversionResult finish_picture(LflSource& source, const char* infile, std::FILE* messages,
                                IndexedImage& image, DecodeMemory& memory, std::FILE* output) {
    decode_columns(source, image, memory);
    const bool read_failed = source.read_failed;
    close_source(source);
    if (read_failed) {
        report_read_error(messages, infile);
        return ConversionResult::read_failed;
    }
    memory.bytes.reset();
    return cut_to_empty(output) ? ConversionResult::written : ConversionResult::not_cut;
}

}  // namespace

ConversionResult convert(LflSource& source, PcxSink& sink, const char* infile, std::FILE* messages) {
    IndexedImage image;
    DecodeMemory memory;
    ConversionResult result = start_picture(source, infile, messages, image, memory);
    if (result != ConversionResult::written) {
        return result;
    }
    if (!allocate_row_codes(sink, image.width)) {
        report_no_memory(messages, image);
        close_source(source);
        return ConversionResult::no_memory;
    }
    result = finish_picture(source, infile, messages, image, memory, sink.file);
    if (result != ConversionResult::written) {
        return result;
    }
    write_pcx(sink, image.pixels.get(), image.stride, image.width, image.height);
    return ConversionResult::written;
}

ConversionResult convert_to_png(LflSource& source, PngSink& sink, const char* infile, std::FILE* messages) {
    IndexedImage image;
    DecodeMemory memory;
    ConversionResult result = start_picture(source, infile, messages, image, memory);
    if (result != ConversionResult::written) {
        return result;
    }
    if (!png_can_hold(image.width, image.height)) {
        std::fprintf(messages, "Error writing PNG file: it cannot hold a picture of %u x %u pixels\n",
                     static_cast<unsigned>(image.width), static_cast<unsigned>(image.height));
        close_source(source);
        return ConversionResult::empty_png;
    }
    if (!allocate_png_memory(sink, image.width)) {
        report_no_memory(messages, image);
        close_source(source);
        return ConversionResult::no_memory;
    }
    result = finish_picture(source, infile, messages, image, memory, sink.file);
    if (result != ConversionResult::written) {
        return result;
    }
    std::uint8_t palette[kBaseColours * 3];
    base_palette(palette);
    return write_png(sink, image.pixels.get(), image.stride, image.width, image.height, palette, kBaseColours)
               ? ConversionResult::written
               : ConversionResult::not_written;
}
