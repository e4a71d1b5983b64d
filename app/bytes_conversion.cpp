#include "app/bytes_conversion.h"

#include <cstdio>
#include <initializer_list>

#include "app/conversion.h"
#include "app/files.h"

namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusError = 1;
constexpr int kStatusWriteFailed = 255;

// A stream over no bytes cannot be made; an empty file reads exactly as one
// stored 0xFF byte, since every byte past the end counts as a stored 0xFF.
constexpr std::uint8_t kPastTheEnd = 0xFF;

// The source carries a block of the file: too large for the stack.
LflSource memory_source;

}  // namespace

void convert_bytes(const std::uint8_t* file, std::size_t size, const char* name, bool already_decoded,
                   BytesConversion& result) {
    result = BytesConversion{};
    char* lines = nullptr;
    std::FILE* messages = open_memstream(&lines, &result.lines_size);
    std::uint8_t past_the_end = kPastTheEnd;
    void* input_bytes = size == 0 ? &past_the_end : const_cast<std::uint8_t*>(file);
    std::FILE* input = fmemopen(input_bytes, size == 0 ? 1 : size, "rb");
    char* pcx = nullptr;
    PcxSink sink;
    sink.file = open_memstream(&pcx, &result.pcx_size);
    if (messages == nullptr || input == nullptr || sink.file == nullptr) {
        // Nothing was read: the program could not have opened its files.
        for (std::FILE* stream : {messages, input, sink.file}) {
            if (stream != nullptr) {
                std::fclose(stream);
            }
        }
        std::free(lines);
        std::free(pcx);
        result.lines_size = 0;
        result.pcx_size = 0;
        return;
    }

    LflSource& source = memory_source;
    source.already_decoded = already_decoded;
    open_source(source, input);
    switch (convert(source, sink, name, messages, &result.image)) {
    case ConversionResult::written:
        result.status = close_output(sink.file) == 0 && !sink.write_failed ? kStatusOk : kStatusWriteFailed;
        sink.file = nullptr;
        break;
    case ConversionResult::no_memory:
    case ConversionResult::read_failed:
    case ConversionResult::empty_png:  // PNG files only
        result.status = kStatusError;
        break;
    case ConversionResult::not_cut:
    case ConversionResult::not_written:  // PNG files only
        result.status = kStatusWriteFailed;
        break;
    }
    if (sink.file != nullptr) {
        std::fclose(sink.file);
    }
    if (result.status == kStatusOk) {
        result.pcx.reset(pcx);
    } else {
        std::free(pcx);
        result.pcx_size = 0;
        result.image = IndexedImage{};
    }
    if (std::fclose(messages) == 0) {
        result.lines.reset(lines);
    } else {
        std::free(lines);
        result.lines_size = 0;
    }
}
