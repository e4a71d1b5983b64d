// trovane: converts one picture of an LFL data file into a PCX image.
//
//   trovane infile outfile [options]
//
// Everything is reported on standard output. Exit status: 0 when the usage is
// shown or the conversion finished, 1 when a file cannot be opened or the
// picture does not fit in memory, 255 when the output could not be written.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include "image/indexed_image.h"
#include "lfl/lfl_reader.h"
#include "pcx/pcx_writer.h"

namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusError = 1;          // a file or the memory could not be had
constexpr int kStatusWriteFailed = 255;  // the program's historical -1
constexpr int kStripWidth = 8;
// Larger stream buffers than the default: fewer system calls for a picture
// of megabytes, at a cost the memory budget does not notice.
constexpr std::size_t kInputBuffer = std::size_t{64} << 10;
constexpr std::size_t kOutputBuffer = std::size_t{256} << 10;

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

// Opens the input as a regular file only: a folder, pipe or device could be
// opened but not read or positioned, and would "convert" to nothing.
// O_NONBLOCK keeps a pipe with no writer from hanging the open.
std::FILE* open_input(const char* path, struct stat& info) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        return nullptr;
    }
    std::setvbuf(file, nullptr, _IOFBF, kInputBuffer);
    return file;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class OutputOpen { ok, failed, is_input };

// Opens the output for writing, created or truncated, but never truncates
// the input: the check comes before the open and again on what was opened.
OutputOpen open_output(const char* path, const struct stat& input, std::FILE*& file) {
    struct stat info;
    if (stat(path, &info) == 0 && same_file(info, input)) {
        return OutputOpen::is_input;
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return OutputOpen::failed;
    }
    if (fstat(fd, &info) != 0) {
        close(fd);
        return OutputOpen::failed;
    }
    if (same_file(info, input)) {
        close(fd);
        return OutputOpen::is_input;
    }
    if (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) {
        close(fd);
        return OutputOpen::failed;
    }
    file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        return OutputOpen::failed;
    }
    std::setvbuf(file, nullptr, _IOFBF, kOutputBuffer);
    return OutputOpen::ok;
}

// The output counts as written only if no write failed and the close, which
// writes what the stream still holds, succeeded too.
int close_output(std::FILE* file) {
    const bool write_failed = std::ferror(file) != 0;
    const bool close_failed = std::fclose(file) != 0;
    return write_failed || close_failed ? kStatusWriteFailed : kStatusOk;
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments.
    std::puts("TROVANE v1.0 - Convert (AMIGA) .LFL files to PCX images");
    std::puts("Code: Dukavine.");
    if (argc <= 2) {
        print_usage();
        return kStatusOk;
    }
    const char* infile = argv[1];
    const char* outfile = argv[2];
    LflSource source;
    source.already_decoded = scan_already_decoded(argc, argv);

    // Open both files, the input first so that a bad input touches no output.
    struct stat input_info;
    source.file = open_input(infile, input_info);
    if (source.file == nullptr) {
        std::printf("Error opening LFL file %s\n", infile);
        return kStatusError;
    }
    PcxSink sink;
    switch (open_output(outfile, input_info, sink.file)) {
    case OutputOpen::ok:
        break;
    case OutputOpen::is_input:
        std::printf("Error opening PCX file %s (it is the LFL file)\n", outfile);
        std::fclose(source.file);
        return kStatusError;
    case OutputOpen::failed:
        std::printf("Error opening PCX file %s\n", outfile);
        std::fclose(source.file);
        return kStatusError;
    }

    // Header and progress line; the header is used as it stands.
    const LflHeader header = read_lfl_header(source);
    std::printf("Reading from %u in %s... (width %u, height %u)\n", static_cast<unsigned>(header.data_offset),
                infile, static_cast<unsigned>(header.strip_count), static_cast<unsigned>(header.height));
    std::fflush(stdout);
    seek_to(source, header.data_offset);

    // Decode.
    IndexedImage image;
    const auto width = static_cast<std::uint16_t>(header.strip_count * kStripWidth);
    if (!allocate_pixels(image, width, header.height)) {
        std::printf("Error allocating memory for a picture of %u x %u pixels\n", static_cast<unsigned>(width),
                    static_cast<unsigned>(header.height));
        std::fclose(source.file);
        std::fclose(sink.file);
        return kStatusError;
    }
    decode_columns(source, image);
    std::fclose(source.file);  // its result tells nothing about the picture

    // Write and close.
    write_pcx(sink, image.pixels.get(), image.width, image.height);
    return close_output(sink.file);
}
