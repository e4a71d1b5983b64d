// Files, streams and processes for the tests, on POSIX systems and Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts);

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
bool file_exists(const std::string& path);

// The short 8.3 name of an existing file on Windows, as a path in the same
// folder; empty where the platform or the file system has none.
std::string short_name(const std::string& path);

// Runs the rest of a test in another working directory, and comes back.
struct InDirectory {
    std::string previous;
    explicit InDirectory(const std::string& path);
    ~InDirectory();
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;
};

// Whether the tests run with the rights to write any file, so that
// read-only files do not stop a writer.
bool can_write_anything();

// A file of the source tree, such as "examples/sample.lfl".
std::string source_file(const std::string& relative);

// A fresh folder, removed with everything in it when the value goes away.
// Every one is made in the run's one temporary root (see test_support.cpp).
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const;
};

// A stream for reading over a temporary file that holds bytes.
struct InputStream {
    TempDir dir;
    std::FILE* file = nullptr;
    explicit InputStream(const Bytes& bytes);
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
};

// A stream for writing over a temporary file, and what was written to it.
struct OutputStream {
    TempDir dir;
    std::FILE* file = nullptr;
    OutputStream();
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    Bytes bytes();  // flushes, then reads back what was written
};

// Limits a program is run under; 0 is no limit, but for the file size,
// where 0 is the runner's own limit of a few hundred MiB, so that a program
// that writes without end cannot fill the disk. Where they cannot be set on
// the program itself (on Windows, or under a cross build's emulator),
// limits_supported() says so.
struct Limits {
    unsigned long long address_space = 0;  // bytes
    unsigned long long stack = 0;          // bytes
    unsigned long long file_size = 0;      // bytes
};
bool limits_supported();

// Whether other programs (a file manager, ImageMagick) can start the
// converter built with the tests by its path alone: not on Windows, under
// Node or under a cross build's emulator.
bool runs_by_path();

// Skips a test that needs the program as a process of its own, with limits
// set on it: not under an emulator or Wine.
#define SKIP_WITHOUT_OWN_PROCESS()        \
    if (!testsupport::limits_supported()) \
    GTEST_SKIP() << "the program runs under an emulator or Wine here, not as a process of its own"

struct RunResult {
    int status = -1;     // exit status, or -1 if the process did not exit normally
    std::string output;  // everything printed on standard output, with "\n" line ends
    std::string errors;  // everything printed on standard error
};

// Runs a program (argv[0], looked up on the PATH unless it holds a path
// separator), with standard input empty.
RunResult run_program(const std::vector<std::string>& argv, const Limits& limits = {});
// Runs the converter built with the tests, with these arguments.
RunResult run_trovane(const std::vector<std::string>& args, const Limits& limits = {});

// Starts the converter once for each list of arguments, all at once, with
// their output discarded; waits for every one and gives their exit statuses.
std::vector<int> run_trovane_together(const std::vector<std::vector<std::string>>& runs);

// The program's banner, and the progress line it prints for a header.
extern const std::string kBanner;
std::string progress_line(unsigned data_offset, const std::string& infile, unsigned strip_count,
                          unsigned height);

// The first difference between two byte strings: the sizes, the offset and
// both values in hex; empty when they are equal.
std::string describe_difference(const Bytes& expected, const Bytes& actual);

}  // namespace testsupport
