// Files, streams and processes for the tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
bool file_exists(const std::string& path);

// A fresh folder, removed with everything in it when the value goes away.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// A read-only stream over bytes, and a stream that collects what is written.
std::FILE* memory_input(const Bytes& bytes);
struct MemoryOutput {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* file = nullptr;
    MemoryOutput();
    ~MemoryOutput();
    MemoryOutput(const MemoryOutput&) = delete;
    MemoryOutput& operator=(const MemoryOutput&) = delete;
    Bytes bytes();  // flushes, then copies what was written
};

struct RunResult {
    int status = -1;     // exit status, or -1 if the process did not exit normally
    std::string output;  // everything printed on standard output
    std::string errors;  // everything printed on standard error
};

// Runs a program (argv[0], looked up on the PATH unless it holds a slash),
// with standard input empty. A nonzero memory_limit caps its address space,
// in bytes.
RunResult run_program(const std::vector<std::string>& argv, unsigned long long memory_limit = 0);
// Runs the converter built with the tests, with these arguments.
RunResult run_trovane(const std::vector<std::string>& args, unsigned long long memory_limit = 0);

// The program's banner, and the progress line it prints for a header.
extern const std::string kBanner;
std::string progress_line(unsigned data_offset, const std::string& infile, unsigned strip_count,
                          unsigned height);

// The first difference between two byte strings, for failure messages.
std::string describe_difference(const Bytes& expected, const Bytes& actual);

}  // namespace testsupport
