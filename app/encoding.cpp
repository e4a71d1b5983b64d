/*
 * Turns a PNG or PCX picture into an LFL file, either between memory blocks or between two opened
 * files. The size is checked before any pixel is decoded, then each pixel becomes one of 16 colour
 * indexes through a shared lookup table, and a coding plan made over the whole image drives the
 * writer. Reading and coding are separate steps that meet in an IndexedImage, so the file run can
 * release its input between them. Helpers that fail leave their line in LflEncoding's message, and
 * the file run prints it.
 */
#include "app/encoding.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/files.h"
#include "image/indexed_image.h"
#include "lfl/lfl_reader.h"  // kStripWidth
#include "lfl/lfl_writer.h"
#include "pcx/pcx_reader.h"
#include "pcx/pcx_writer.h"
#include "png/png_reader.h"

namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusError = 1;
// Returned once the output cannot be cut, written or closed; failures before that give
// kStatusError.
constexpr int kStatusWriteFailed = 255;

// The LFL file goes to its stream in pieces of this size.
constexpr std::size_t kOutputBuffer = std::size_t{1} << 20;
// The writer works inside the buffer it is given, so a smaller kOutputBuffer must stop the build
// here.
static_assert(kOutputBuffer >= kLflSinkMinRoom, "room for a header and a run");

constexpr unsigned kColours = 16;
// Marks a gap in both lookup tables. It cannot clash with a real entry: places stay below 48 and
// colours below 16.
constexpr std::uint8_t kNoColour = 0xFF;
constexpr std::uint8_t kOpaque = 0xFF;

const char* format_name(PictureFormat format) {
    return format == PictureFormat::png ? "PNG" : "PCX";
}

// Formats twice: the first pass only measures, the second fills a string of exactly that length.
// The argument list is copied beforehand because the first vsnprintf uses it up.
void set_message(LflEncoding& encoding, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    // A negative length means the format failed, and leaves an empty message.
    encoding.message.assign(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The extra byte is the string's own terminator, over which vsnprintf writes its NUL.
    std::vsnprintf(&encoding.message[0], encoding.message.size() + 1, format, again);
    va_end(again);
}

// Matching 8-bit levels to the program's colours. The format's levels are
// 6-bit; a file may hold them as level x 4 (as PCX trailers do) or spread
// over the full range, level x 255 / 63 rounded (as editors do). The two
// never give one 8-bit value for two different levels.
struct ColourMatch {
    // Each 8-bit value's place among the levels the colours use, or
    // kNoColour; and the colour of each three places.
    std::uint8_t place[256];
    unsigned level_count = 0;
    // Indexed by a three-digit number in base 48, as 16 colours of 3 channels can use at most 48
    // different levels. That makes 110592 entries.
    std::uint8_t colour[3 * kColours * 3 * kColours * 3 * kColours];

    // Every entry starts as kNoColour, so whatever the loop does not fill is refused later. Red is
    // the highest digit of the key: places 1, 0 and 2 give 1 x 2304 + 0 x 48 + 2 = 2306. Should
    // two indexes have equal levels, the later one is kept.
    ColourMatch() {
        std::memset(place, kNoColour, sizeof place);
        std::memset(colour, kNoColour, sizeof colour);
        for (unsigned index = 0; index < kColours; ++index) {
            unsigned key = 0;
            for (unsigned channel = 0; channel < 3; ++channel) {
                key = key * (3 * kColours) + place_of(base_palette_level(index, channel));
            }
            colour[key] = static_cast<std::uint8_t>(index);
        }
    }

    // Gives a level the next free place the first time it is seen, and the same place afterwards.
    // Both 8-bit forms are entered together: level 42 fills 168 (42 x 4) and 170 (10741 / 63,
    // rounded down), while level 0 fills entry 0 twice.
    unsigned place_of(unsigned level) {
        const unsigned times_four = level * 4;
        const unsigned full_range = (level * 255 + 31) / 63;
        if (place[times_four] == kNoColour) {
            place[times_four] = static_cast<std::uint8_t>(level_count);
            place[full_range] = static_cast<std::uint8_t>(level_count);
            ++level_count;
        }
        return place[times_four];
    }

    // The program's colour of an 8-bit red, green, blue, or kNoColour.
    std::uint8_t match(const std::uint8_t* rgb) const {
        const unsigned r = place[rgb[0]], g = place[rgb[1]], b = place[rgb[2]];
        // This test must come before the index is computed: a digit of 255 would reach far past
        // the end of colour.
        if (r == kNoColour || g == kNoColour || b == kNoColour) {
            return kNoColour;
        }
        // Three known levels may still form none of the colours, and then the entry holds
        // kNoColour. Each channel is looked up by itself, so one pixel may mix the two 8-bit
        // forms.
        return colour[(r * (3 * kColours) + g) * (3 * kColours) + b];
    }
};

// Built on the first call and shared from then on. Being static also keeps the table of over 100
// KB off the stack.
const ColourMatch& colour_match() {
    static const ColourMatch match;
    return match;
}

// Red ends up in the highest byte, so 255, 128, 0 prints as FF8000.
unsigned hex_colour(const std::uint8_t* rgb) {
    return unsigned{rgb[0]} << 16 | unsigned{rgb[1]} << 8 | rgb[2];
}

void refuse_colour(LflEncoding& encoding, const char* infile, const std::uint8_t* rgba, bool with_alpha,
                   unsigned x, unsigned y) {
    // The fourth byte is read only here. A PCX palette entry has just three, so its caller must
    // pass false.
    if (with_alpha) {
        set_message(encoding,
                    "Error encoding %s: colour #%06X%02X at pixel (%u, %u) is not one of the 16 LFL colours",
                    infile, hex_colour(rgba), static_cast<unsigned>(rgba[3]), x, y);
    } else {
        set_message(encoding,
                    "Error encoding %s: colour #%06X at pixel (%u, %u) is not one of the 16 LFL colours",
                    infile, hex_colour(rgba), x, y);
    }
}

// The sizes an LFL header can hold.
bool size_fits(LflEncoding& encoding, const char* infile) {
    // A header counts strips of kStripWidth pixels, so a width of 12 could not be stored. A width
    // of 0 passes.
    if (encoding.width % kStripWidth != 0) {
        set_message(encoding, "Error encoding %s: its width of %u pixels is not a multiple of 8", infile,
                    encoding.width);
        return false;
    }
    if (encoding.width > kLflMaxWidth) {
        set_message(encoding, "Error encoding %s: its width of %u pixels is over the largest, %u", infile,
                    encoding.width, kLflMaxWidth);
        return false;
    }
    if (encoding.height > kLflMaxHeight) {
        set_message(encoding, "Error encoding %s: its height of %u rows is over the largest, %u", infile,
                    encoding.height, kLflMaxHeight);
        return false;
    }
    return true;
}

EncodingResult no_memory(LflEncoding& encoding) {
    set_message(encoding, "Error allocating memory for a picture of %u x %u pixels", encoding.width,
                encoding.height);
    return EncodingResult::no_memory;
}

EncodingResult unreadable(LflEncoding& encoding, PictureFormat format, const char* infile) {
    set_message(encoding, "Error reading %s file %s", format_name(format), infile);
    return EncodingResult::unreadable;
}

// Takes the picture's size from its header, refuses one that LFL cannot
// hold and obtains the pixel store: encoded when the pixels can be read.
EncodingResult obtain_store(unsigned width, unsigned height, const char* infile, IndexedImage& image,
                            LflEncoding& encoding) {
    // Stored before the check, since the refusal and the out-of-memory line both print these two
    // numbers.
    encoding.width = width;
    encoding.height = height;
    if (!size_fits(encoding, infile)) {
        return EncodingResult::refused;
    }
    // The casts narrow to 16 bits and rely on size_fits having bounded both values.
    if (!allocate_pixels(image, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height))) {
        return no_memory(encoding);
    }
    return EncodingResult::encoded;
}

// Each palette index's colour among the program's, then each pixel's, the
// first pixel (row by row) of a colour outside them refused.
EncodingResult colours_from_pcx(const PcxPicture& picture, IndexedImage& image, const char* infile,
                                LflEncoding& encoding) {
    const ColourMatch& match = colour_match();
    std::uint8_t to_colour[256];
    // The palette is translated once, so a pixel costs one lookup. An entry outside the 16 colours
    // does no harm unless a pixel uses it.
    for (unsigned i = 0; i < picture.colours; ++i)
        to_colour[i] = match.match(picture.palette + std::size_t{3} * i);
    for (unsigned y = 0; y < image.height; ++y) {
        std::uint8_t* row = row_pixels(image, y);
        for (unsigned x = 0; x < image.width; ++x) {
            // The row holds palette indexes on entry and is rewritten in place. The refusal below
            // still needs the old index to find the colour it names.
            const std::uint8_t colour = to_colour[row[x]];
            if (colour == kNoColour) {
                refuse_colour(encoding, infile, picture.palette + std::size_t{3} * row[x], false, x, y);
                return EncodingResult::refused;
            }
            row[x] = colour;
        }
    }
    return EncodingResult::encoded;
}

EncodingResult colours_from_png(const PngPicture& picture, IndexedImage& image, const char* infile,
                                LflEncoding& encoding) {
    const ColourMatch& match = colour_match();
    // Runs straight through the pixels with no gap between rows, so picture and image must have
    // equal widths and heights.
    const std::uint8_t* pixel = picture.pixels.get();
    for (unsigned y = 0; y < image.height; ++y) {
        std::uint8_t* row = row_pixels(image, y);
        for (unsigned x = 0; x < image.width; ++x, pixel += kPngPixelBytes) {
            // A pixel that is not opaque has no colour of the 16.
            const std::uint8_t colour = pixel[3] == kOpaque ? match.match(pixel) : kNoColour;
            if (colour == kNoColour) {
                // Only an alpha of 255 counts as opaque. At 254 even a matching colour is refused,
                // and the message then shows eight digits so that the alpha is seen.
                refuse_colour(encoding, infile, pixel, pixel[3] != kOpaque, x, y);
                return EncodingResult::refused;
            }
            row[x] = colour;
        }
    }
    return EncodingResult::encoded;
}

// Reads the picture into image as the program's colours.
EncodingResult read_picture(const std::uint8_t* input, std::size_t size, PictureFormat format,
                            const char* infile, IndexedImage& image, LflEncoding& encoding) {
    if (format == PictureFormat::pcx) {
        PcxPicture picture;
        if (!read_pcx_header(input, size, picture)) {
            return unreadable(encoding, format, infile);
        }
        const EncodingResult store = obtain_store(picture.width, picture.height, infile, image, encoding);
        if (store != EncodingResult::encoded) {
            return store;
        }
        // PCX pixels go directly into image as palette indexes, with no second pixel store as for
        // PNG.
        if (!read_pcx_pixels(input, size, picture, image)) {
            return unreadable(encoding, format, infile);
        }
        return colours_from_pcx(picture, image, infile, encoding);
    }
    PngPicture picture;
    if (!read_png_size(input, size, picture)) {
        return unreadable(encoding, format, infile);
    }
    const EncodingResult store = obtain_store(picture.width, picture.height, infile, image, encoding);
    if (store != EncodingResult::encoded) {
        return store;
    }
    switch (read_png_pixels(input, size, picture)) {
    case PngStatus::ok:
        break;
    case PngStatus::no_memory:
        return no_memory(encoding);
    case PngStatus::unreadable:
        return unreadable(encoding, format, infile);
    }
    // The store was sized from the first reading of the header, and colours_from_png walks both by
    // image's size, so a differing size must stop here.
    if (picture.width != image.width || picture.height != image.height) {
        return unreadable(encoding, format, infile);
    }
    return colours_from_png(picture, image, infile, encoding);
}

// The whole input in memory, read a piece at a time: its size is not asked
// of the system, so that what cannot be positioned reads too.
bool read_whole(std::FILE* file, std::unique_ptr<std::uint8_t, decltype(&std::free)>& bytes,
                std::size_t& size) {
    constexpr std::size_t kFirstRoom = std::size_t{1} << 20;
    std::size_t room = 0;
    size = 0;
    for (;;) {
        // Growing whenever the buffer is full keeps the request to fread above zero; a request for
        // no bytes would look like the end of the file. Room goes 1, 2, 4 MiB and so on.
        if (size == room) {
            const std::size_t more = room == 0 ? kFirstRoom : room;
            if (room > SIZE_MAX - more) {
                return false;
            }
            // If realloc fails, the old block is still valid and bytes still owns it.
            void* grown = std::realloc(bytes.get(), room + more);
            if (grown == nullptr) {
                return false;
            }
            // After success the old pointer is no longer valid, so it is given up without being
            // freed.
            static_cast<void>(bytes.release());
            bytes.reset(static_cast<std::uint8_t*>(grown));
            room += more;
        }
        const std::size_t read = std::fread(bytes.get() + size, 1, room - size, file);
        size += read;
        // A short read only leads to another try. A read of nothing is the end or an error, and
        // ferror tells which; an empty file gives true with size 0.
        if (read == 0) {
            return std::ferror(file) == 0;
        }
    }
}

}  // namespace

EncodingResult read_for_lfl(const std::uint8_t* input, std::size_t size, PictureFormat format,
                            const char* infile, IndexedImage& image, LflEncoding& encoding) {
    return read_picture(input, size, format, infile, image, encoding);
}

EncodingResult code_lfl(IndexedImage& image, bool plain, LflEncoding& encoding) {
    LflCodingMemory memory;
    if (!allocate_coding_memory(memory, image)) {
        return no_memory(encoding);
    }
    const std::uint64_t coded = plan_shortest_coding(image, memory);
    // Where size_t has 32 bits, adding the header could wrap around and give too small a buffer.
    if (coded > SIZE_MAX - kLflHeaderSize) {
        return no_memory(encoding);
    }
    const std::size_t file_size = kLflHeaderSize + static_cast<std::size_t>(coded);
    encoding.bytes.reset(new (std::nothrow) std::uint8_t[file_size]);
    if (encoding.bytes == nullptr) {
        return no_memory(encoding);
    }
    // There is no stream here, and the buffer has room for the complete file. The plan in memory
    // must come from this same image.
    write_lfl(image, memory, coded, plain, LflSink{nullptr, encoding.bytes.get(), file_size});
    encoding.size = file_size;
    return EncodingResult::encoded;
}

EncodingResult encode_lfl(const std::uint8_t* input, std::size_t size, PictureFormat format, bool plain,
                          const char* infile, LflEncoding& encoding) {
    IndexedImage image;
    const EncodingResult read = read_for_lfl(input, size, format, infile, image, encoding);
    return read == EncodingResult::encoded ? code_lfl(image, plain, encoding) : read;
}

int encode_file(const char* infile, const char* outfile, PictureFormat format, bool plain,
                std::FILE* messages) {
    const char* kind = format_name(format);
    LflEncoding encoding;  // no size is known until the picture's header is read
    std::FILE* input = nullptr;
    switch (open_input(infile, input)) {
    case OpenStatus::ok:
        break;
    case OpenStatus::no_memory:
        // No header has been read yet, so this line reports 0 x 0 pixels.
        no_memory(encoding);
        std::fprintf(messages, "%s\n", encoding.message.c_str());
        return kStatusError;
    case OpenStatus::failed:
    case OpenStatus::is_input:
        std::fprintf(messages, "Error opening %s file %s\n", kind, infile);
        return kStatusError;
    }
    std::FILE* output = nullptr;
    bool created = false;
    switch (open_output(outfile, input, output, created)) {
    case OpenStatus::ok:
        break;
    case OpenStatus::is_input:
        std::fprintf(messages, "Error opening LFL file %s (it is the %s file)\n", outfile, kind);
        std::fclose(input);
        return kStatusError;
    case OpenStatus::no_memory:
        no_memory(encoding);
        std::fprintf(messages, "%s\n", encoding.message.c_str());
        std::fclose(input);
        return kStatusError;
    case OpenStatus::failed:
        std::fprintf(messages, "Error opening LFL file %s\n", outfile);
        std::fclose(input);
        return kStatusError;
    }

    // The whole picture is read and planned before the output is touched;
    // the input's bytes are let go once the picture is read.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> bytes(nullptr, &std::free);
    std::size_t size = 0;
    IndexedImage image;
    // Stands when read_whole fails, where only the message is set.
    EncodingResult result = EncodingResult::unreadable;
    if (read_whole(input, bytes, size)) {
        result = read_for_lfl(bytes.get(), size, format, infile, image, encoding);
    } else {
        unreadable(encoding, format, infile);
    }
    // Neither the stream nor its bytes are needed any more, and freeing them first lowers the
    // memory held while coding.
    std::fclose(input);
    bytes.reset();

    // The coder's memory and the output's buffer, then the plan: the LFL
    // file goes to the output as it is coded, held nowhere whole.
    LflCodingMemory memory;
    // Skipped after a failed read, whose message must stay as it is. The nothrow form gives null,
    // which the next test turns into no_memory.
    const std::unique_ptr<std::uint8_t[]> buffer(
        result == EncodingResult::encoded ? new (std::nothrow) std::uint8_t[kOutputBuffer] : nullptr);
    if (result == EncodingResult::encoded && (buffer == nullptr || !allocate_coding_memory(memory, image))) {
        result = no_memory(encoding);
    }
    if (result != EncodingResult::encoded) {
        std::fprintf(messages, "%s\n", encoding.message.c_str());
        discard_output(outfile, output, created);
        return kStatusError;
    }
    const std::uint64_t coded = plan_shortest_coding(image, memory);

    std::fprintf(messages, "Writing %s... (width %u, height %u)\n", outfile, encoding.width, encoding.height);
    // Flushed so that the line is seen before a long write.
    std::fflush(messages);
    // open_output leaves old contents in place, and without the cut the tail of a longer old file
    // would remain after the new one.
    if (!cut_to_empty(output)) {
        discard_output(outfile, output, created);
        return kStatusWriteFailed;
    }
    write_lfl(image, memory, coded, plain, LflSink{output, buffer.get(), kOutputBuffer});
    // Write errors stay recorded on the stream, so this one check covers write_lfl's output as
    // well as the close.
    return close_output(output) == 0 ? kStatusOk : kStatusWriteFailed;
}
